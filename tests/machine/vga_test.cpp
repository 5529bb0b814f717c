// The VGA as a program reaches it: memory in its three addressings, the DAC's
// auto-increment, the start address latched at the retrace, and the pictures.
#include <gtest/gtest.h>

#include <set>

#include "machine/textfont.h"
#include "tests/support/bare.h"
#include "tests/support/harness.h"

namespace {

// The mode is a byte, so AH is always 0, which selects INT 10h's mode set, and AL carries the mode
// number.
void setMode(pc::Pc& pc, uint8_t mode) {
    pc::Regs r;
    r.ax = mode;
    pc.interrupt(0x10, r);
}

TEST(VgaMemory, ChainFourPutsEachByteInPlaneAddressAndThree) {
    machine::Machine m(k2test::pcOptions());
    k2test::runBare(m, [&](pc::Pc& pc) {
        setMode(pc, 0x13);
        // The doubleword is stored low byte first, so 11h lands at 1234h (plane 0) and 44h at
        // 1237h (plane 3), all four at plane offset 1234h.
        pc.writed(0xA000, 0x1234, 0x44332211);  // pixels 0x1234..0x1237
        // This is the last pixel of the 320x200 picture: 63999 AND 3 is plane 3, and clearing the
        // low two bits leaves offset 63996.
        pc.writeb(0xA000, 63999, 0x99);
    });
    const auto& planes = m.vga().planes();
    // Plane = address AND 3, offset = address with its low two bits cleared.
    EXPECT_EQ(planes[0][0x1234], 0x11);
    EXPECT_EQ(planes[1][0x1234], 0x22);
    EXPECT_EQ(planes[2][0x1234], 0x33);
    EXPECT_EQ(planes[3][0x1234], 0x44);
    EXPECT_EQ(planes[3][63996], 0x99);
}

TEST(VgaMemory, UnchainedWritesGoToEveryPlaneOfTheMapMask) {
    machine::Machine m(k2test::pcOptions());
    uint8_t readBack = 0;
    k2test::runBare(m, [&](pc::Pc& pc) {
        setMode(pc, 0x13);
        // A word written to 3C4h puts its low byte in the index port and its high byte in the data
        // port after it: register 4 gets 06h, whose bit 3, chain-4, is clear.
        pc.outw(0x3C4, 0x0604);  // chain-4 off
        // The map mask 05h is 0101 in binary, one bit for each plane.
        pc.outw(0x3C4, 0x0502);  // planes 0 and 2
        pc.writeb(0xA000, 0x0101, 0x5A);
        // A write can reach several planes at once but a read returns one, so the plane has to be
        // chosen before the byte is read back.
        pc.outw(0x3CE, 0x0204);  // read map 2
        readBack = pc.readb(0xA000, 0x0101);
    });
    const auto& planes = m.vga().planes();
    EXPECT_EQ(planes[0][0x0101], 0x5A);
    EXPECT_EQ(planes[1][0x0101], 0x00);
    EXPECT_EQ(planes[2][0x0101], 0x5A);
    EXPECT_EQ(planes[3][0x0101], 0x00);
    EXPECT_EQ(readBack, 0x5A);
}

TEST(VgaMemory, TextModeKeepsCharactersAndAttributesInPlanesZeroAndOne) {
    machine::Machine m(k2test::pcOptions());
    k2test::runBare(m, [&](pc::Pc& pc) {
        setMode(pc, 0x03);
        // 162 is row 1 * 160 bytes + column 1 * 2. The character 41h goes to address 162 and the
        // attribute 1Eh to 163; the low address bit picks the plane and drops out of the offset,
        // so both are found at offset 162.
        pc.writew(0xB800, 162, 0x1E41);  // 'A', yellow on blue, row 1 column 1
    });
    EXPECT_EQ(m.vga().planes()[0][162], 'A');
    EXPECT_EQ(m.vga().planes()[1][162], 0x1E);
    // The mode set cleared the screen to light grey spaces.
    EXPECT_EQ(m.vga().planes()[0][0], ' ');
    EXPECT_EQ(m.vga().planes()[1][0], 0x07);
}

// In chain-4 the CPU reaches only the plane offsets that are multiples of four. A mode set that
// clears through that window therefore leaves the other three quarters of each plane as they were.
TEST(VgaMemory, ModeSetThroughTheChainedWindowClearsOnlyWhatItReaches) {
    machine::Machine m(k2test::pcOptions());
    k2test::runBare(m, [&](pc::Pc& pc) {
        setMode(pc, 0x13);
        pc.outw(0x3C4, 0x0604);
        // With chaining off and all four planes in the map mask, the loop below fills the whole of
        // video memory with 77h.
        pc.outw(0x3C4, 0x0F02);
        // The counter is wider than the offset because a 16-bit one would wrap to 0 before
        // reaching 10000h and the loop would not end.
        for (uint32_t a = 0; a < 0x10000; ++a) pc.writeb(0xA000, uint16_t(a), 0x77);
        setMode(pc, 0x13);
    });
    const auto& planes = m.vga().planes();
    // Offset 100h of plane 2 is CPU address 102h in chain-4, so the second mode set clears it. No
    // chained address leads to offset 101h, which keeps its 77h.
    EXPECT_EQ(planes[2][0x100], 0x00);
    EXPECT_EQ(planes[2][0x101], 0x77);
}

TEST(VgaMemory, TheWindowAndTheAddressingFollowTheirRegisters) {
    machine::Machine m(k2test::pcOptions());
    uint8_t outside = 0;
    k2test::runBare(m, [&](pc::Pc& pc) {
        setMode(pc, 0x13);
        // The map mask still selects all four planes after the mode set, so each byte written from
        // here on is expected in every plane until the mask is narrowed below.
        pc.outw(0x3C4, 0x0604);   // unchained
        pc.writeb(0xA000, 0x0010, 0x11);
        pc.outw(0x3CE, 0x0106);   // the whole 128 KB from A0000h
        // B000:0020 lies 10020h above A0000h. A plane holds 64 KB, so the offset wraps to 20h,
        // where the checks look for it.
        pc.writeb(0xB000, 0x0020, 0x22);
        // Bits 2 and 3 of this register choose the window: 01h has them at 0 for the 128 KB, 0Dh
        // has both set for the 32 KB at B8000h.
        pc.outw(0x3CE, 0x0D06);   // only B8000h..BFFFFh
        pc.writeb(0xA000, 0x0030, 0x33);
        pc.writed(0xA000, 0x0034, 0x33333333);
        // Offset 10h does hold 11h, but A000h is now outside the window, so the read must give FFh
        // and not the stored byte.
        outside = pc.readb(0xA000, 0x0010);
        // Offsets count from the start of the window, so B800:0040 is plane offset 40h.
        pc.writeb(0xB800, 0x0040, 0x44);
        pc.outw(0x3C4, 0x0302);   // planes 0 and 1 only
        pc.writew(0xB800, 0x0050, 0x5555);
    });
    const auto& planes = m.vga().planes();
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(planes[p][0x10], 0x11) << p;
        EXPECT_EQ(planes[p][0x20], 0x22) << p;
        EXPECT_NE(planes[p][0x30], 0x33) << p;
        EXPECT_NE(planes[p][0x34], 0x33) << p;
        EXPECT_EQ(planes[p][0x40], 0x44) << p;
        // Both sides are truth values: planes 0 and 1 must hold 55h and planes 2 and 3 must not.
        EXPECT_EQ(planes[p][0x50] == 0x55, p < 2) << p;
    }
    EXPECT_EQ(outside, 0xFF);
}

TEST(Dac, WritesAutoIncrementAndReadsComeBackInSixBits) {
    machine::Machine m(k2test::pcOptions());
    std::array<uint8_t, 6> back{};
    k2test::runBare(m, [&](pc::Pc& pc) {
        pc.outb(0x3C8, 0xFF);
        // C4h is 11000100 in binary; the DAC keeps the low six bits, so it comes back as 4. The
        // index moves on after every third byte and wraps from 255 to 0.
        for (uint8_t v : {1, 2, 3, 0xC4, 5, 6}) pc.outb(0x3C9, v);  // entry 255, then 0
        // Reading has its own index port, and the six reads cross the same wrap from entry 255 to
        // entry 0.
        pc.outb(0x3C7, 0xFF);
        for (auto& b : back) b = pc.inb(0x3C9);
    });
    EXPECT_EQ(m.vga().dac()[255], (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(m.vga().dac()[0], (std::array<uint8_t, 3>{4, 5, 6}));
    EXPECT_EQ(back, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
}

TEST(Dac, AnEntryChangesOnlyWhenItsBlueArrives) {
    machine::Machine m(k2test::pcOptions());
    std::array<uint8_t, 3> afterTwo{};
    k2test::runBare(m, [&](pc::Pc& pc) {
        pc.outb(0x3C8, 7);
        pc.outb(0x3C9, 10);
        pc.outb(0x3C9, 20);
        // Taken between the second and third byte: red and green must be held back until blue
        // completes the entry.
        afterTwo = m.vga().dac()[7];
        pc.outb(0x3C9, 30);
    });
    EXPECT_EQ(afterTwo, (std::array<uint8_t, 3>{0x2A, 0x2A, 0x2A}));  // light grey from the mode set
    EXPECT_EQ(m.vga().dac()[7], (std::array<uint8_t, 3>{10, 20, 30}));
}

TEST(Crtc, TheStartAddressIsTakenAtTheStartOfTheRetrace) {
    machine::Machine m(k2test::pcOptions());
    // Neither starting value is one the checks expect, so a run that never got as far as the reads
    // cannot pass.
    uint16_t beforeRetrace = 1, afterRetrace = 1;
    k2test::runBare(m, [&](pc::Pc& pc) {
        setMode(pc, 0x13);
        // Starting just after a retrace leaves most of a frame for the four port writes. Were a
        // retrace to fall between them, half of the new address could be latched.
        k2test::waitRetraceStart(pc);
        pc.outb(0x3D4, 0x0C);
        pc.outb(0x3D5, 0x12);
        pc.outb(0x3D4, 0x0D);
        pc.outb(0x3D5, 0x34);
        beforeRetrace = m.vga().latchedStartAddress();
        k2test::waitRetraceStart(pc);
        afterRetrace = m.vga().latchedStartAddress();
    });
    EXPECT_EQ(beforeRetrace, 0);
    EXPECT_EQ(afterRetrace, 0x1234);
}

TEST(Frames, Mode13hShowsTheDacColoursOfThePixels) {
    machine::Machine m(k2test::pcOptions());
    k2test::FrameGrabber grab;
    m.setFrameSink(&grab);
    k2test::runBare(m, [&](pc::Pc& pc) {
        setMode(pc, 0x13);
        pc.outb(0x3C8, 200);
        pc.outb(0x3C9, 63);
        pc.outb(0x3C9, 0);
        pc.outb(0x3C9, 32);
        pc.writeb(0xA000, 5 * 320 + 7, 200);
        // The first retrace can end a frame whose upper rows were scanned before the writes. The
        // frame that ends at the second was scanned wholly after them.
        k2test::waitRetraceStart(pc);
        k2test::waitRetraceStart(pc);
    });
    ASSERT_FALSE(grab.frames.empty());
    const machine::Frame& f = grab.frames.back();
    ASSERT_EQ(f.width, 320);
    ASSERT_EQ(f.height, 200);
    EXPECT_FALSE(f.text);
    const uint8_t* p = f.pixel(7, 5);
    // Six-bit DAC levels are widened to eight bits by repeating their top bits: 63 becomes 255,
    // and 32 becomes 32 * 4 + 32 / 16 = 130.
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 130);
    EXPECT_EQ(f.pixel(8, 5)[0], 0);
}

// Every pixel of a 256-colour picture comes from the plane of its column and
// the address the CRTC's addressing makes of the character counter, in each
// of the three addressings, with the start address set so that the counter
// passes the bit that word mode moves to the bottom.
TEST(Frames, EachAddressingReadsThePixelsFromItsOwnAddresses) {
    struct Case {
        const char* name;
        uint8_t underline, modeControl;  // CRTC 14h and 17h
        uint16_t start;
    };
    // Bit 6 of the underline register selects doubleword addressing and overrides mode control.
    // Otherwise bit 6 of mode control selects bytes, and without it words, where bit 5 picks bit
    // 15 (set) or bit 13 (clear) to fill the lowest address bit. The picture uses 16000 counter
    // values, so a start of 1D00h runs past 2000h and 4000h, and 7D00h runs past 8000h.
    const Case cases[] = {
        {"doubleword", 0x40, 0xA3, 0x0123},
        {"byte", 0x00, 0xE3, 0x7E21},
        {"word, bit 13 to the bottom", 0x00, 0x83, 0x1D00},
        {"word, bit 15 to the bottom", 0x00, 0xA3, 0x7D00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine::Machine m(k2test::pcOptions());
        k2test::FrameGrabber grab;
        m.setFrameSink(&grab);
        auto& planes = m.vga().planes();
        k2test::runBare(m, [&](pc::Pc& pc) {
            setMode(pc, 0x13);
            // The planes are filled directly, after the mode set that would clear them, so CPU
            // addressing plays no part. The term in o >> 8 keeps the pattern from repeating every
            // 256 bytes: plane 1 holds 61 at offset 0 but 64 at offset 100h.
            for (int p = 0; p < 4; ++p)
                for (uint32_t o = 0; o < 0x10000; ++o) planes[size_t(p)][o] = uint8_t(o * 7 + (o >> 8) * 3 + p * 61);
            // Every colour its own: red from the low six bits, green from the top two.
            pc.outb(0x3C8, 0);
            // Entry 156, for example, gets red 28 and green 2, so a wrong pixel's colour tells
            // which byte was fetched. The index advances by itself through all 256 entries.
            for (int v = 0; v < 256; ++v) {
                pc.outb(0x3C9, uint8_t(v & 63));
                pc.outb(0x3C9, uint8_t(v >> 6));
                pc.outb(0x3C9, 0);
            }
            const uint8_t crtc[][2] = {{0x14, c.underline}, {0x17, c.modeControl},
                                       {0x0C, uint8_t(c.start >> 8)}, {0x0D, uint8_t(c.start)}};
            for (const auto& r : crtc) {
                pc.outb(0x3D4, r[0]);
                pc.outb(0x3D5, r[1]);
            }
            // The first retrace latches the new start address; the frame drawn from it is complete
            // at the second.
            k2test::waitRetraceStart(pc);
            k2test::waitRetraceStart(pc);
        });
        ASSERT_FALSE(grab.frames.empty());
        const machine::Frame& f = grab.frames.back();
        ASSERT_EQ(f.width, 320);
        ASSERT_EQ(f.height, 200);
        // Stopping at five keeps a wrong addressing from reporting up to 64000 pixels, while the
        // other cases still run.
        int wrong = 0;
        for (int y = 0; y < 200 && wrong < 5; ++y)
            for (int x = 0; x < 320 && wrong < 5; ++x) {
                // One count of the character counter covers four pixels, one from each plane, so a
                // row of 320 takes 80 counts.
                uint32_t ma = c.start + uint32_t(y) * 80 + uint32_t(x / 4);
                uint32_t off;
                // Worked values: a counter of 0174h gives 05D0h in doubleword mode. In word mode
                // with bit 13, 2000h gives 4001h. With bit 15, 8000h gives 10001h, which the
                // 16-bit mask below turns into 1.
                if (c.underline & 0x40) off = ma << 2;
                else if (c.modeControl & 0x40) off = ma;
                else off = ma << 1 | (((c.modeControl & 0x20) ? ma >> 15 : ma >> 13) & 1);
                uint8_t v = planes[size_t(x % 4)][off & 0xFFFF];
                const uint8_t* px = f.pixel(x, y);
                auto six = [](int e) { return uint8_t(e << 2 | e >> 4); };
                if (px[0] != six(v & 63) || px[1] != six(v >> 6) || px[2] != 0) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(px[0]) << " " << int(px[1]) << " "
                                  << int(px[2]) << ", the colour of byte " << int(v) << " from offset " << off;
                    ++wrong;
                }
            }
    }
}

TEST(Frames, AColourChangedMidFrameShowsOnlyBelowTheBeam) {
    machine::Machine m(k2test::pcOptions());
    k2test::FrameGrabber grab;
    m.setFrameSink(&grab);
    k2test::runBare(m, [&](pc::Pc& pc) {
        setMode(pc, 0x13);
        k2test::waitRetraceStart(pc);
        // Half a frame after the retrace the beam is about at row 55 of 200.
        k2test::delayCycles(pc, 8500);
        pc.outb(0x3C8, 0);
        pc.outb(0x3C9, 63);
        pc.outb(0x3C9, 63);
        pc.outb(0x3C9, 63);
        // One retrace only: the frame that ends here is the one the colour changed in. A further
        // frame would be white from top to bottom.
        k2test::waitRetraceStart(pc);
    });
    ASSERT_FALSE(grab.frames.empty());
    const machine::Frame& f = grab.frames.back();
    // The mode set cleared every pixel to colour 0, so the whole picture depends on that one DAC
    // entry: black above the change, white below it.
    EXPECT_EQ(f.pixel(100, 10)[0], 0);
    EXPECT_EQ(f.pixel(100, 199)[0], 255);
}

TEST(Frames, TextModeDrawsTheConsoleFont) {
    machine::Machine m(k2test::pcOptions());
    k2test::FrameGrabber grab;
    m.setFrameSink(&grab);
    k2test::runBare(m, [&](pc::Pc& pc) {
        // No mode is set here: the test relies on the machine starting in colour text mode, with
        // its page at B800h.
        pc.writew(0xB800, 0, 0x0FDB);  // a full block, bright white
        k2test::waitRetraceStart(pc);
        k2test::waitRetraceStart(pc);
    });
    ASSERT_TRUE(m.warnings().empty()) << m.warnings();
    ASSERT_FALSE(grab.frames.empty());
    const machine::Frame& f = grab.frames.back();
    // 80 columns of 9 pixels and 25 rows of 16.
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 400);
    EXPECT_TRUE(f.text);
    EXPECT_EQ(f.pixel(3, 8)[0], 255);
    // Block characters repeat their eighth column into the ninth.
    EXPECT_EQ(f.pixel(8, 8)[0], 255);
    // Column 12 belongs to the second cell, pixels 9 to 17, which is still a blank.
    EXPECT_EQ(f.pixel(12, 8)[0], 0);
}

TEST(Frames, TheBuiltInGlyphsAreThePcsCodePage) {
    // Through the font's Unicode table, in code-page-437 order: code 0 is a
    // blank cell, DBh the full block, B0h the light shade, and the letters
    // are where ASCII has them.
    const machine::TextFont& f = machine::kBuiltInTextFont;
    // A glyph is 16 consecutive bytes, one for each row from the top, so code DBh starts at 219 *
    // 16 = 3504.
    auto glyph = [&f](int c) { return std::vector<uint8_t>(f.begin() + c * 16, f.begin() + c * 16 + 16); };
    EXPECT_EQ(glyph(0x00), std::vector<uint8_t>(16, 0x00));
    EXPECT_EQ(glyph(0x20), std::vector<uint8_t>(16, 0x00));
    EXPECT_EQ(glyph(0xDB), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(glyph(0xDF).front(), 0xFF) << "the upper half block";
    EXPECT_EQ(glyph(0xDF).back(), 0x00) << "the upper half block";
    // A set drops repeated rows, so its size is the number of different row patterns in the glyph.
    std::set<uint8_t> shade(f.begin() + 0xB0 * 16, f.begin() + 0xB0 * 16 + 16);
    EXPECT_EQ(shade.size(), 2u) << "the light shade: two alternating rows";
    std::set<std::vector<uint8_t>> letters;
    for (int c = 'A'; c <= 'Z'; ++c) letters.insert(glyph(c));
    for (int c = 'a'; c <= 'z'; ++c) letters.insert(glyph(c));
    EXPECT_EQ(letters.size(), 52u) << "every letter its own glyph";
    EXPECT_NE(glyph(0xFE), glyph(0xDB)) << "the status lines' small square";
}

TEST(Frames, ThePictureNowIsTheScreenARunEndedOn) {
    // The program leaves a full block at the top left and ends before the
    // beam shows it; the front-end still gets that screen.
    machine::Machine m(k2test::pcOptions());
    k2test::FrameGrabber grab;
    m.setFrameSink(&grab);
    k2test::runBare(m, [&](pc::Pc& pc) { pc.writew(0xB800, 0, 0x0FDB); });
    for (const machine::Frame& f : grab.frames) ASSERT_EQ(f.pixel(3, 8)[0], 0) << "not shown during the run";
    // Asked for after the run has ended, so the picture has to come from what video memory holds
    // now and not from the last frame delivered.
    const machine::Frame& f = m.vga().pictureNow();
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 400);
    EXPECT_TRUE(f.text);
    EXPECT_EQ(f.pixel(3, 8)[0], 255);
    // Column 30 is in the fourth cell, which the program never wrote.
    EXPECT_EQ(f.pixel(30, 8)[0], 0);
}

TEST(Border, TheBiosSetsTheOverscanColour) {
    machine::Machine m(k2test::pcOptions());
    k2test::runBare(m, [&](pc::Pc& pc) {
        pc::Regs r;
        // AH = 10h, AL = 01h sets the overscan register from BH. BL is left at 0 so that taking
        // the wrong half of BX would show.
        r.ax = 0x1001;
        r.bx = 0xFF00;
        pc.interrupt(0x10, r);
    });
    EXPECT_EQ(m.vga().borderColour(), 0xFF);
}

}  // namespace
