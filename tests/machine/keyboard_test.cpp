// Port 60h as a polling program sees it with the keyboard line masked.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/bare.h"
#include "tests/support/harness.h"

namespace {

void spin(pc::Pc& pc, machine::Tick ticks) { k2test::delayCycles(pc, ticks); }

TEST(Keyboard, MakeAndBreakCodesWaitInTheBufferUntilRead) {
    machine::Machine m(k2test::pcOptions());
    std::vector<uint8_t> reads;
    k2test::runBare(m, [&](pc::Pc& pc) {
        pc.outb(0x21, 0xFF);
        m.keyboard().press(0x39);
        m.keyboard().release(0x39);
        spin(pc, 5000);
        reads.push_back(pc.inb(0x60));  // space make
        reads.push_back(pc.inb(0x60));  // read again: the same byte
        spin(pc, 5000);
        reads.push_back(pc.inb(0x60));  // space break, a moment after the read
        spin(pc, 5000);
        reads.push_back(pc.inb(0x60));  // nothing new: still the break
    });
    EXPECT_EQ(reads, (std::vector<uint8_t>{0x39, 0x39, 0xB9, 0xB9}));
}

TEST(Keyboard, TheNextByteArrivesAboutAMillisecondAfterTheRead) {
    machine::Machine m(k2test::pcOptions());
    uint8_t soon = 0, later = 0;
    bool fullSoon = true, fullLater = false;
    k2test::runBare(m, [&](pc::Pc& pc) {
        pc.outb(0x21, 0xFF);
        m.keyboard().press(0x1C);
        m.keyboard().release(0x1C);
        spin(pc, 5000);
        pc.inb(0x60);
        spin(pc, 100);
        fullSoon = pc.inb(0x64) & 1;
        soon = pc.inb(0x60);
        spin(pc, 1300);
        fullLater = pc.inb(0x64) & 1;
        later = pc.inb(0x60);
    });
    EXPECT_FALSE(fullSoon);
    EXPECT_EQ(soon, 0x1C);
    EXPECT_TRUE(fullLater);
    EXPECT_EQ(later, 0x9C);
}

TEST(Keyboard, ExtendedKeysSendTheirPrefix) {
    machine::Machine m(k2test::pcOptions());
    std::vector<uint8_t> reads;
    k2test::runBare(m, [&](pc::Pc& pc) {
        pc.outb(0x21, 0xFF);
        m.keyboard().press(0x48, true);
        m.keyboard().release(0x48, true);
        for (int i = 0; i < 4; ++i) {
            spin(pc, 3000);
            reads.push_back(pc.inb(0x60));
        }
    });
    EXPECT_EQ(reads, (std::vector<uint8_t>{0xE0, 0x48, 0xE0, 0xC8}));
}

TEST(Keyboard, AHeldKeyRepeatsAfterHalfASecondAtTheTypematicRate) {
    machine::Machine m(k2test::pcOptions());
    int makes = 0;
    k2test::runBare(m, [&](pc::Pc& pc) {
        pc.outb(0x21, 0xFF);
        m.keyboard().press(0x01);
        // Read as fast as the codes come, for 1.5 s.
        for (machine::Tick t = 0; t < machine::kPitHz * 3 / 2; t += 100) {
            spin(pc, 100);
            if (pc.inb(0x64) & 1) {
                if (pc.inb(0x60) == 0x01) ++makes;
            }
        }
        m.keyboard().release(0x01);
    });
    // The first make, then repeats from 0.5 s at 10.9 a second: 1 + 11.
    EXPECT_GE(makes, 11);
    EXPECT_LE(makes, 13);
}

TEST(Keyboard, WhileTheBufferIsFullARepeatStoresNothingMore) {
    machine::Machine m(k2test::pcOptions());
    std::vector<uint8_t> reads;
    k2test::runBare(m, [&](pc::Pc& pc) {
        pc.outb(0x21, 0xFF);
        m.keyboard().press(0x39);
        spin(pc, machine::kPitHz * 2);  // held 2 s, never read
        m.keyboard().release(0x39);
        for (int i = 0; i < 3; ++i) {
            reads.push_back(pc.inb(0x60));
            spin(pc, 3000);
        }
    });
    EXPECT_EQ(reads, (std::vector<uint8_t>{0x39, 0xB9, 0xB9}));
}

TEST(Keyboard, WithTheLineOpenTheBiosTakesTheKey) {
    machine::Machine m(k2test::pcOptions());
    k2test::runBare(m, [&](pc::Pc& pc) {
        m.keyboard().press(0x1E);
        m.keyboard().release(0x1E);
        spin(pc, 5000);
    });
    // The BIOS's keyboard handler read the make code into its buffer.
    EXPECT_EQ(m.memoryWord(0x41C), 0x20);
    EXPECT_EQ(m.memoryWord(0x41E) >> 8, 0x1E);
    EXPECT_EQ(m.pic().inService(), 0);
}

}  // namespace
