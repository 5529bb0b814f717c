// The machine's clocks as a program measures them: the VGA's frame and
// retrace, the timer's interrupt rate, the BIOS tick count.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/bare.h"
#include "tests/support/harness.h"

namespace {

struct RetraceCase {
    const char* name;
    uint8_t mode;
};

class Retrace : public testing::TestWithParam<RetraceCase> {};

// Bit 3 of port 3DAh is set during vertical retrace. The time from its rise to its fall gives the
// retrace length, and the time over 70 further rises gives the frame rate.
TEST_P(Retrace, FrameIs70HzAndRetraceLastsTwoLines) {
    machine::Machine m(k2test::pcOptions());
    machine::Tick firstStart = 0, lastStart = 0, retraceEnd = 0;
    k2test::runBare(m, [&](pc::Pc& pc) {
        pc::Regs r;
        r.ax = GetParam().mode;
        pc.interrupt(0x10, r);
        k2test::waitRetraceStart(pc);
        firstStart = m.now();
        while (pc.inb(0x3DA) & 8) {
        }
        retraceEnd = m.now();
        // The retrace has already ended here, so the 70 waits span exactly 70 whole frames.
        for (int i = 0; i < 70; ++i) k2test::waitRetraceStart(pc);
        lastStart = m.now();
    });
    // Averaging spreads the polling error at the two ends over 70 frames. A frame is about 17025
    // ticks, and the 0.01 Hz tolerance allows roughly 2.4 ticks per frame.
    double frameTicks = double(lastStart - firstStart) / 70.0;
    double hz = machine::kPitHz / frameTicks;
    EXPECT_NEAR(hz, 70.086, 0.01) << GetParam().name;
    // Two scan lines of 31.78 us each: about 76 timer ticks.
    EXPECT_NEAR(double(retraceEnd - firstStart), 75.8, 2.0);
}

// Test names may not contain spaces, so the suffix is chosen from the mode and not taken from the
// case's name.
INSTANTIATE_TEST_SUITE_P(Modes, Retrace,
                         testing::Values(RetraceCase{"text mode 3", 0x03}, RetraceCase{"mode 13h", 0x13}),
                         [](const auto& info) { return info.param.mode == 3 ? std::string("Text") : std::string("Mode13h"); });

// A wait begun inside a retrace must let that one finish and return at the next rise, one full
// frame after the first.
TEST(Retrace, WaitDuringRetraceReturnsAtTheNextStart) {
    machine::Machine m(k2test::pcOptions());
    machine::Tick start = 0, insideRetrace = 0, next = 0;
    k2test::runBare(m, [&](pc::Pc& pc) {
        k2test::waitRetraceStart(pc);
        start = m.now();
        // A port read costs about one tick, so twenty of them stay well inside the 76 ticks of the
        // retrace.
        for (int i = 0; i < 20; ++i) pc.inb(0x3DA);  // still in the retrace
        insideRetrace = m.now();
        // A failure here leaves only the lambda; the checks after the run are still made.
        ASSERT_TRUE(pc.inb(0x3DA) & 8);
        k2test::waitRetraceStart(pc);
        next = m.now();
    });
    EXPECT_LT(insideRetrace - start, 60u);
    EXPECT_NEAR(double(next - start), machine::kPitHz / 70.086, 3.0);
}

TEST(Timer, BiosTickCountAdvancesAt18Point2Hz) {
    machine::Machine m(k2test::pcOptions());
    uint32_t before = 0, after = 0;
    k2test::runBare(m, [&](pc::Pc& pc) {
        before = m.biosTickCount();
        k2test::delayCycles(pc, 10 * machine::kPitHz);
        after = m.biosTickCount();
    });
    // 10 s at 1193182 / 65536 = 18.2065 Hz.
    EXPECT_NEAR(double(after - before), 182.065, 1.01);
}

// The rate is 1193182 / divisor, and a divisor of 0 counts as 65536, which gives 18.2065 Hz.
struct RateCase {
    uint16_t divisor;
    double hz;
};

class TimerRate : public testing::TestWithParam<RateCase> {};

TEST_P(TimerRate, InterruptsComeAtInputClockOverDivisor) {
    machine::Machine m(k2test::pcOptions());
    uint64_t count = 0;
    k2test::runBare(m, [&](pc::Pc& pc) {
        // Interrupts stay off until both halves of the vector and of the divisor are written, so
        // that no tick jumps through a half-changed vector.
        pc.cli();
        pc.defineHandler(pc::FarPtr{0x0010, 0x2000}, [&] {
            ++count;
            // The end of interrupt lets the controller deliver the next tick.
            pc.outb(0x20, 0x20);
        });
        // Interrupt 8's vector lies at 0:20h, offset word first and segment second, so it points
        // to 2000:0010.
        pc.writew(0, 0x20, 0x0010);
        pc.writew(0, 0x22, 0x2000);
        // Selects channel 0, low byte then high byte, square wave mode; the two writes to port 40h
        // must follow in that order.
        pc.outb(0x43, 0x36);
        pc.outb(0x40, uint8_t(GetParam().divisor));
        pc.outb(0x40, uint8_t(GetParam().divisor >> 8));
        pc.sti();
        // Read after interrupts are enabled, so that ticks taken before the two-second window are
        // subtracted again.
        uint64_t start = count;
        machine::Tick t0 = m.now();
        while (m.now() - t0 < 2 * machine::kPitHz) pc.idle();
        count -= start;
    });
    // Being one interrupt off over two seconds is an error of 0.5 Hz, which the fixed part of the
    // tolerance covers.
    EXPECT_NEAR(double(count) / 2.0, GetParam().hz, 0.51 + GetParam().hz * 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Divisors, TimerRate,
                         testing::Values(RateCase{1193, 1000.15}, RateCase{0, 18.2065}, RateCase{11932, 99.998},
                                         RateCase{17045, 70.002}));

TEST(Interrupts, AHandlerWithoutEndOfInterruptBlocksItsLine) {
    machine::Machine m(k2test::pcOptions());
    int calls = 0;
    k2test::runBare(m, [&](pc::Pc& pc) {
        pc.cli();
        pc.defineHandler(pc::FarPtr{0x0010, 0x2000}, [&] { ++calls; });
        pc.writew(0, 0x20, 0x0010);
        pc.writew(0, 0x22, 0x2000);
        pc.sti();
        k2test::delayCycles(pc, machine::kPitHz / 2);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m.pic().inService() & 1, 1);
}

// About nine ticks fall due in each half second, but the controller remembers just one request per
// line, so opening the mask or enabling interrupts adds exactly one to the count.
TEST(Interrupts, MaskAndCliHoldTheTimerOffAndItsRequestWaits) {
    machine::Machine m(k2test::pcOptions());
    uint32_t whileMasked = 0, atUnmask = 0, whileCli = 0, atSti = 0;
    k2test::runBare(m, [&](pc::Pc& pc) {
        auto halfSecond = [&] {
            k2test::delayCycles(pc, machine::kPitHz / 2);
        };
        uint32_t t = m.biosTickCount();
        pc.outb(0x21, 0x01);
        halfSecond();
        whileMasked = m.biosTickCount() - t;
        // The base is read again while the line is still masked, so the difference holds only what
        // the unmasking lets in.
        t = m.biosTickCount();
        pc.outb(0x21, 0x00);  // the request latched meanwhile is taken at once
        atUnmask = m.biosTickCount() - t;
        pc.cli();
        t = m.biosTickCount();
        halfSecond();
        whileCli = m.biosTickCount() - t;
        t = m.biosTickCount();
        pc.sti();
        atSti = m.biosTickCount() - t;
    });
    EXPECT_EQ(whileMasked, 0u);
    EXPECT_EQ(atUnmask, 1u);
    EXPECT_EQ(whileCli, 0u);
    EXPECT_EQ(atSti, 1u);
}

TEST(Interrupts, AVectorIntoNowhereStopsThePc) {
    machine::Machine m(k2test::pcOptions());
    auto r = k2test::runBare(m, [&](pc::Pc& pc) {
        pc.cli();
        // The offset goes in first and the segment second, so the fault message names the address
        // as 5678:1234.
        pc.writew(0, 0x20, 0x1234);
        pc.writew(0, 0x22, 0x5678);
        pc.sti();
        k2test::delayCycles(pc, machine::kPitHz);
    });
    EXPECT_EQ(r.end, machine::RunEnd::Kind::Fault);
    EXPECT_NE(r.message.find("5678:1234"), std::string::npos) << r.message;
}

// The handler refers to objects that live only during the run, so the machine must drop it when
// the program ends. Vector 9, which the program never touched, shows that the BIOS's own code
// stays.
TEST(Interrupts, ProgramCodeGoesWithTheProgram) {
    machine::Machine m(k2test::pcOptions());
    k2test::runBare(m, [&](pc::Pc& pc) {
        pc.defineHandler(pc::FarPtr{0x0010, 0x2000}, [&] { pc.outb(0x20, 0x20); });
        pc.cli();
        pc.writew(0, 0x20, 0x0010);
        pc.writew(0, 0x22, 0x2000);
        pc.sti();
    });
    // The program left its handler behind the timer vector and is gone.
    EXPECT_FALSE(m.vectorHasCode(8));
    EXPECT_TRUE(m.vectorHasCode(9));
}

// Each interrupt goes where the vector points then, to the code defined there
// then: a new definition at the same address, a vector moved away and back.
TEST(Interrupts, EachGoesToTheVectorAndTheCodeOfItsMoment) {
    machine::Machine m(k2test::pcOptions());
    std::string order;
    k2test::runBare(m, [&](pc::Pc& pc) {
        auto handler = [&](char name) {
            return [&order, &pc, name] {
                if (order.empty() || order.back() != name) order.push_back(name);
                pc.outb(0x20, 0x20);
            };
        };
        auto point = [&](uint16_t offset) {
            pc.cli();
            pc.writew(0, 0x20, offset);
            pc.writew(0, 0x22, 0x2000);
            pc.sti();
        };
        auto wait = [&] { k2test::delayCycles(pc, machine::kPitHz / 20); };  // about one tick of 55 ms
        pc.defineHandler(pc::FarPtr{0x0010, 0x2000}, handler('a'));
        pc.defineHandler(pc::FarPtr{0x0020, 0x2000}, handler('c'));
        point(0x0010);
        wait();
        wait();
        pc.defineHandler(pc::FarPtr{0x0010, 0x2000}, handler('b'));
        wait();
        wait();
        point(0x0020);
        wait();
        wait();
        point(0x0010);
        wait();
        wait();
    });
    EXPECT_EQ(order, "abcb");
}

TEST(Ports, AnUnmappedPortReadsFF) {
    machine::Machine m(k2test::pcOptions());
    // Both start at zero, so the ones checked below must come from the reads.
    uint8_t b = 0;
    uint16_t w = 0;
    machine::Tick before = 0, after = 0;
    k2test::runBare(m, [&](pc::Pc& pc) {
        before = m.now();
        b = pc.inb(0x300);
        w = pc.inw(0x310);
        after = m.now();
    });
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(w, 0xFFFF);
    EXPECT_EQ(after - before, 2u);  // one I/O cycle each, the word access too
}

}  // namespace
