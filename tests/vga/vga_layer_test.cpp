// The display layer's primitives and set-up sequences, seen in the VGA.
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "vga/vga.h"

namespace {

// With four pixels to an address, pixel (x, y) is in plane x & 3 at y * 80 + x / 4: for (319, 199)
// that is plane 3, 199 * 80 + 79 = 15999.
TEST(PlanarPixel, TheBottomRightPixelIsAddress15999OfPlaneThree) {
    struct Case {
        uint16_t pageOffset;
        uint32_t address;
    };
    // The page offset counts units of 16 bytes, so 1008 moves every address by 16128.
    for (Case c : {Case{0, 15999}, Case{1008, 16128 + 15999}}) {
        machine::Machine m(k2test::pcOptions());
        k2test::runRoutine(m, [&](kestel::Presentation& p) {
            kestel::setUpUnchainedScreen(p);
            p.vga.planarPageOffset = c.pageOffset;
            kestel::putPlanarPixel(p, 319, 199, 0x42);
            kestel::putPlanarPixel(p, 0, 0, 0x43);
        });
        EXPECT_EQ(m.vga().planes()[3][c.address], 0x42);
        // The neighbouring plane still holds the fill from the set-up at this address: the write
        // reached one plane only.
        EXPECT_EQ(m.vga().planes()[2][c.address], 0xE0);
        EXPECT_EQ(m.vga().planes()[0][c.pageOffset * 16u], 0x43);
        EXPECT_EQ(m.vga().sequencer(2), 0x01);  // the mask stays on the last pixel's plane
    }
}

TEST(UnchainedScreen, FillsAllFourPlanesBlackensTheDacAndSetsTheBorder) {
    machine::Machine m(k2test::pcOptions());
    std::vector<uint8_t> dacIndexOrder;
    m.setPortWriteObserver([&](uint16_t port, uint16_t value, bool) {
        // Byte 0x449 of the BIOS data area is the current video mode; index writes made before it
        // reads 13h are left out of the order.
        if (port == 0x3C8 && m.memoryByte(0x449) == 0x13) dacIndexOrder.push_back(uint8_t(value));
    });
    k2test::runRoutine(m, [&](kestel::Presentation& p) { kestel::setUpUnchainedScreen(p); });
    for (int plane = 0; plane < 4; ++plane)
        for (uint32_t a = 0; a < 0x10000; ++a) ASSERT_EQ(m.vga().planes()[plane][a], 0xE0) << plane << " " << a;
    for (const auto& e : m.vga().dac()) ASSERT_EQ(e, (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(m.vga().borderColour(), 255);
    // An offset of 0x28 words makes rows of 80 bytes. The three registers after it turn chain-4
    // off, doubleword addressing off and byte addressing on, which together give the planar
    // layout.
    EXPECT_EQ(m.vga().crtc(0x13), 0x28);
    EXPECT_EQ(m.vga().sequencer(4), 0x06);
    EXPECT_EQ(m.vga().crtc(0x14), 0x00);
    EXPECT_EQ(m.vga().crtc(0x17), 0xE3);
    ASSERT_GE(dacIndexOrder.size(), 256u);
    // Entry 0 comes first and the rest run downwards from 255, so position n holds 256 - n:
    // position 255 is entry 1. More index writes may follow these.
    EXPECT_EQ(dacIndexOrder[0], 0);
    EXPECT_EQ(dacIndexOrder[1], 255);
    EXPECT_EQ(dacIndexOrder[255], 1);
}

TEST(UnchainedScreen, LeavingItRestoresOrdinaryMode13hRegisters) {
    machine::Machine m(k2test::pcOptions());
    k2test::runRoutine(m, [&](kestel::Presentation& p) {
        kestel::setUpUnchainedScreen(p);
        kestel::putPlanarPixel(p, 5, 5, 1);
        kestel::leaveUnchainedMode(p);
    });
    EXPECT_EQ(m.vga().sequencer(4), 0x0E);
    EXPECT_EQ(m.vga().crtc(0x14), 0x40);
    EXPECT_EQ(m.vga().crtc(0x17), 0xA3);
    EXPECT_EQ(m.vga().sequencer(2), 0x0F);
    // Pixel (5, 5) is in plane 1 at 5 * 80 + 1 = 401.
    EXPECT_EQ(m.vga().planes()[1][5 * 80 + 1], 1);  // the planes keep what they held
}

TEST(WaitForRetrace, InsideARetraceItWaitsForTheNextOne) {
    machine::Machine m(k2test::pcOptions());
    machine::Tick first = 0, second = 0;
    uint64_t r0 = 0, r1 = 0;
    k2test::runRoutine(m, [&](kestel::Presentation& p) {
        kestel::waitForRetrace(p);
        first = m.now();
        r0 = m.vga().retraces();
        kestel::waitForRetrace(p);  // called at once: the retrace is still running
        second = m.now();
        r1 = m.vga().retraces();
    });
    EXPECT_EQ(r1 - r0, 1u);
    // One frame at 70.086 Hz is about 17,000 PIT ticks; a wait that returned within the same
    // retrace would give a difference near zero.
    EXPECT_NEAR(double(second - first), machine::kPitHz / 70.086, 3);
}

TEST(DisplayStart, GoesToTheCrtcHighByteFirst) {
    machine::Machine m(k2test::pcOptions());
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    k2test::runRoutine(m, [&](kestel::Presentation& p) {
        m.setPortWriteObserver([&](uint16_t port, uint16_t v, bool) { writes.emplace_back(port, v); });
        kestel::setDisplayStart(p, 0x3F00);
        m.setPortWriteObserver(nullptr);
    });
    using W = std::vector<std::pair<uint16_t, uint16_t>>;
    // Port 0x3D4 selects the register and 0x3D5 takes its value: 0x0C is the high byte of the
    // start address, 0x0D the low one, so 0x3F00 splits into 0x3F and 0x00.
    EXPECT_EQ(writes, (W{{0x3D4, 0x0C}, {0x3D5, 0x3F}, {0x3D4, 0x0D}, {0x3D5, 0x00}}));
    EXPECT_EQ(m.vga().startAddress(), 0x3F00);
}

TEST(OpeningScreen, IsMode13hWhiteWithTheOpeningPalette) {
    machine::Machine m(k2test::pcOptions());
    std::vector<uint8_t> palette;
    k2test::runRoutine(m, [&](kestel::Presentation& p) {
        kestel::setUpOpeningScreen(p);
        // Copied out here because p is at hand only inside the routine, while the comparison with
        // the DAC runs after it.
        palette.assign(p.at(p.layout.openingPalette), p.at(p.layout.openingPalette) + 768);
    });
    EXPECT_EQ(m.memoryByte(0x449), 0x13);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(m.vga().dac()[i][k], palette[i * 3 + k]);
    // In ordinary mode 13h the low two bits of an address choose the plane and the others the
    // offset: address 5 is plane 1, offset 4. The 64000 addresses are the whole 320 by 200 screen.
    for (uint32_t a = 0; a < 64000; ++a) ASSERT_EQ(m.vga().planes()[a & 3][a & ~3u], 255) << a;
}

}  // namespace
