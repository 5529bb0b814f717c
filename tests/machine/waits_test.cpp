// The machine's waits against the loops they stand for: inbUntil() against
// reading the port until its bits match, idle() against a loop that spends one
// cycle a pass. Each case runs twice on identical machines, once each way, and
// everything a program or its interrupt handler could see must agree: the
// number of reads, the tick of return, the tick of every interrupt, the end.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/bare.h"
#include "tests/support/harness.h"

namespace {

using machine::Tick;

constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint16_t kKeyboardStatus = 0x64;
constexpr uint16_t kFloating = 0x80;
constexpr uint8_t kRetrace = 0x08, kDisabled = 0x01;

enum class Way { Loop, Call };

struct Outcome {
    uint64_t reads = 0;
    Tick started = 0, returned = 0;
    std::vector<Tick> interrupts;  // the tick at which each handler began
    machine::RunEnd::Kind end = machine::RunEnd::Kind::Exited;
    Tick ended = 0;
    std::vector<Tick> retraces;
    int callsDuringWait = 0;
};

void expectSame(const Outcome& loop, const Outcome& call) {
    EXPECT_EQ(call.reads, loop.reads);
    EXPECT_EQ(call.started, loop.started);
    EXPECT_EQ(call.returned, loop.returned);
    EXPECT_EQ(call.interrupts, loop.interrupts);
    EXPECT_EQ(call.end, loop.end);
    EXPECT_EQ(call.ended, loop.ended);
    EXPECT_EQ(call.retraces, loop.retraces);
}

// The program's timer at 1000 Hz; its handler spends a few cycles of its own
// and may change the machine under the wait.
struct Timer {
    bool on = false;
    int monoAtCall = 0;  // this call within the wait moves the CRTC to 3B4h (3DAh floats); 0 = none
};

void installTimer(machine::Machine& m, pc::Pc& pc, const Timer& timer, Outcome& out) {
    if (!timer.on) return;
    pc.cli();
    pc.defineHandler(pc::FarPtr{0x0010, 0x2000}, [&m, &pc, &out, timer] {
        out.interrupts.push_back(m.now());
        if (out.started && ++out.callsDuringWait == timer.monoAtCall) pc.outb(0x3C2, 0x66);
        k2test::delayCycles(pc, 40);
        pc.outb(0x20, 0x20);
    });
    pc.writew(0, 0x20, 0x0010);
    pc.writew(0, 0x22, 0x2000);
    pc.outb(0x43, 0x36);
    pc.outb(0x40, 1193 & 0xFF);
    pc.outb(0x40, 1193 >> 8);
    pc.sti();
}

struct WaitCase {
    const char* name;
    uint8_t mode;
    uint32_t cyclesAfterRetrace;  // where in the frame the wait begins
    uint16_t port;
    uint8_t mask, want;
    Timer timer;
    bool neverEnds = false;  // the run is powered off a while after the wait began
    bool keyPress = false;   // a key goes down a little after the wait began
};

class PortWait : public testing::TestWithParam<WaitCase> {};

Outcome runWait(const WaitCase& c, Way way) {
    machine::Machine m(k2test::pcOptions());
    Outcome out;
    auto r = k2test::runBare(m, [&](pc::Pc& pc) {
        pc::Regs regs;
        regs.ax = c.mode;
        pc.interrupt(0x10, regs);
        pc.outb(0x21, 0xFE);  // the timer alone: the keyboard is polled
        installTimer(m, pc, c.timer, out);
        k2test::waitRetraceStart(pc);
        // The retraces, from here on, as the VGA's own clock has them.
        for (uint64_t f = m.vga().retraces(); f < m.vga().retraces() + 8; ++f)
            m.callAtFrame(f, [&m, &out] { out.retraces.push_back(m.now()); });
        k2test::delayCycles(pc, c.cyclesAfterRetrace);
        if (c.neverEnds) m.powerOffAt(m.now() + 3 * machine::kPitHz / 70);
        if (c.keyPress) m.callAt(m.now() + 3000, [&m] { m.keyboard().press(0x39); });
        out.started = m.now();
        if (way == Way::Call) {
            out.reads = pc.inbUntil(c.port, c.mask, c.want);
        } else {
            do ++out.reads;
            while ((pc.inb(c.port) & c.mask) != c.want);
        }
        out.returned = m.now();
    });
    out.end = r.end;
    out.ended = m.now();
    if (c.neverEnds) out.reads = 0;  // the call never hands a count back; only the loop's counter moved
    return out;
}

TEST_P(PortWait, MatchesTheLoopItStandsFor) {
    const WaitCase& c = GetParam();
    Outcome loop = runWait(c, Way::Loop), call = runWait(c, Way::Call);
    expectSame(loop, call);
    if (c.neverEnds) {
        EXPECT_EQ(loop.end, machine::RunEnd::Kind::PoweredOff);
        EXPECT_EQ(loop.returned, 0u) << "the wait returned";
    } else {
        EXPECT_EQ(loop.end, machine::RunEnd::Kind::Exited);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortWait,
    testing::Values(
        // Already satisfied: one read, one cycle.
        WaitCase{"RetraceAlreadyOn", 0x13, 0, kInputStatus, kRetrace, kRetrace, {}},
        WaitCase{"DisplayAlreadyOff", 0x03, 0, kInputStatus, kDisabled, kDisabled, {}},
        // Across a retrace, and out of it again.
        WaitCase{"RetraceFromMidFrame", 0x13, 5000, kInputStatus, kRetrace, kRetrace, {}},
        WaitCase{"RetraceFromMidFrameText", 0x03, 5000, kInputStatus, kRetrace, kRetrace, {}},
        WaitCase{"RetraceEnds", 0x13, 10, kInputStatus, kRetrace, 0, {}},
        WaitCase{"RetraceJustOverToTheNext", 0x13, 80, kInputStatus, kRetrace, kRetrace, {}},
        // Display enable: the end of a line's picture, the first line of the next frame.
        WaitCase{"DisplayDisabledInLine", 0x13, 5000, kInputStatus, kDisabled, kDisabled, {}},
        WaitCase{"DisplayEnabledAfterBlanking", 0x13, 0, kInputStatus, kDisabled, 0, {}},
        WaitCase{"BlankingButNotSync", 0x03, 10, kInputStatus, kRetrace | kDisabled, kDisabled, {}},
        // Interrupts come at the same ticks, also one that changes the port under the wait.
        WaitCase{"RetraceWithTimer", 0x13, 5000, kInputStatus, kRetrace, kRetrace, {true, 0}},
        WaitCase{"LineEndsWithTimer", 0x03, 3000, kInputStatus, kDisabled, kDisabled, {true, 0}},
        WaitCase{"HandlerMovesTheCrtc", 0x13, 100, kInputStatus, kRetrace, kRetrace, {true, 3}},
        // A device that cannot tell is read cycle by cycle.
        WaitCase{"KeyArrivesWithTimer", 0x13, 100, kKeyboardStatus, 0x01, 0x01, {true, 0}, false, true},
        WaitCase{"NoKeyWithTimer", 0x13, 100, kKeyboardStatus, 0x01, 0x01, {true, 0}, true},
        // Waits that nothing will satisfy run until the power goes.
        WaitCase{"SyncWhileDisplaying", 0x13, 100, kInputStatus, kRetrace | kDisabled, kRetrace, {true, 0}, true},
        WaitCase{"FloatingPort", 0x13, 100, kFloating, 0x01, 0x00, {true, 0}, true}),
    [](const testing::TestParamInfo<WaitCase>& i) { return std::string(i.param.name); });

TEST(PortWait, AWaitAlreadySatisfiedCostsOneRead) {
    Outcome o = runWait(WaitCase{"", 0x13, 0, kInputStatus, kRetrace, kRetrace, {}}, Way::Call);
    EXPECT_EQ(o.reads, 1u);
    EXPECT_EQ(o.returned - o.started, 1u);
}

TEST(PortWait, AWaitAcrossARetraceReturnsOnTheFirstReadAfterIt) {
    Outcome o = runWait(WaitCase{"", 0x13, 5000, kInputStatus, kRetrace, kRetrace, {}}, Way::Call);
    ASSERT_FALSE(o.retraces.empty());
    // The read at the retrace's own tick sees it; the one before did not.
    EXPECT_EQ(o.returned - 1, o.retraces[0]);
    EXPECT_EQ(o.reads, o.returned - o.started);
}

// A program that keeps a key handler and polls the BIOS key buffer, one that
// waits for its own timer, one that waits for the front-end: idle() against a
// loop of one cycle a pass.
struct IdleCase {
    const char* name;
    enum class Until { TimerCalls, HostCallback, KeyInBuffer } until;
    bool timer;
    bool cliDuringWait = false;
};

class IdleWait : public testing::TestWithParam<IdleCase> {};

Outcome runIdle(const IdleCase& c, Way way) {
    machine::Machine m(k2test::pcOptions());
    Outcome out;
    bool hostFlag = false;
    auto r = k2test::runBare(m, [&](pc::Pc& pc) {
        installTimer(m, pc, Timer{c.timer, 0}, out);
        k2test::delayCycles(pc, 1234);
        if (c.until == IdleCase::Until::KeyInBuffer) {
            pc.outb(0x21, c.timer ? 0xFC : 0xFD);  // the keyboard line on
            m.callAt(m.now() + 20000, [&m] { m.keyboard().press(0x1E); });
        }
        m.callAt(m.now() + 54321, [&hostFlag] { hostFlag = true; });
        auto waiting = [&] {
            switch (c.until) {
            case IdleCase::Until::TimerCalls: return out.interrupts.size() < 7;
            case IdleCase::Until::HostCallback: return !hostFlag;
            case IdleCase::Until::KeyInBuffer: return pc.readw(0x40, 0x1A) == pc.readw(0x40, 0x1C);
            }
            return false;
        };
        if (c.cliDuringWait) pc.cli();
        out.started = m.now();
        while (waiting()) {
            if (way == Way::Call) pc.idle();
            else k2test::delayCycles(pc, 1);
        }
        out.returned = m.now();
        if (c.cliDuringWait) pc.sti();
        k2test::delayCycles(pc, 5000);
    });
    out.end = r.end;
    out.ended = m.now();
    return out;
}

TEST_P(IdleWait, MatchesALoopOfOneCycleAPass) {
    const IdleCase& c = GetParam();
    Outcome loop = runIdle(c, Way::Loop), call = runIdle(c, Way::Call);
    expectSame(loop, call);
    EXPECT_EQ(loop.end, machine::RunEnd::Kind::Exited);
    EXPECT_GT(loop.returned, loop.started);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdleWait,
    testing::Values(IdleCase{"OwnTimer", IdleCase::Until::TimerCalls, true},
                    IdleCase{"HostCallbackWithTimer", IdleCase::Until::HostCallback, true},
                    IdleCase{"HostCallbackWithInterruptsOff", IdleCase::Until::HostCallback, true, true},
                    IdleCase{"KeyThroughTheBios", IdleCase::Until::KeyInBuffer, false},
                    IdleCase{"KeyThroughTheBiosWithTimer", IdleCase::Until::KeyInBuffer, true}),
    [](const testing::TestParamInfo<IdleCase>& i) { return std::string(i.param.name); });

}  // namespace
