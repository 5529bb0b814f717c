// The presentation's card driver on a real emulated PC: the probe, the card's
// memory, its initialisation, the tables and the voice-register forms.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "gus/driver.h"
#include "startup/program.h"
#include "startup/services.h"
#include "startup/startup.h"
#include "tests/machine/gus/rig.h"
#include "tests/support/bare.h"
#include "tests/support/harness.h"

namespace {

// Runs the driver's routines against an emulated PC and checks what they leave on the card, the
// console and the ports. A test builds a machine from options, hands a lambda to runRoutine,
// copies results out of the Presentation inside it, and compares them with the machine's own state
// afterwards. Tests that play or set up voices follow one order: findCard, then the found port
// copied to player.port, then initCard, then a voice selected before its registers are written.
// SoundSetUp and InitialisedCard do the shared runs in their constructors, so their fields hold
// results as soon as they exist.
machine::MachineOptions cardAt(uint16_t port, uint32_t memoryBytes = 1u << 20, bool mirror = false) {
    machine::MachineOptions o = k2test::pcOptions(true);
    o.gus.basePort = port;
    o.gus.memoryBytes = memoryBytes;
    o.gus.mirror64k = mirror;
    return o;
}

// Counts, per port block, the probe's selections of the reset register.
struct ResetSelections {
    // The observer captures this, so the object must stay at its address while the machine can
    // still write ports; a copy would leave the counts going to the first one.
    explicit ResetSelections(machine::Machine& m) {
        m.setPortWriteObserver([this](uint16_t port, uint16_t value, bool word) {
            // The register-select port lies 0x103 above a card's base, so bases 0x210 to 0x270
            // appear here as 0x313 to 0x373. A write to 0x343 is counted under 0x240.
            bool select = port >= 0x313 && port <= 0x373 && (port & 0x0F) == 0x03;
            if (!word && select && value == 0x4C) ++byBase[uint16_t(port - 0x103)];
        });
    }
    std::map<uint16_t, int> byBase;
};

std::string foundLine(const std::string& port) { return "\xFE Gravis UltraSound found at " + port + "h\r\n"; }

// Runs the start-up's sound step, as the program does.
struct SoundSetUp {
    explicit SoundSetUp(const machine::MachineOptions& o) : m(o), probes(m) {
        auto r = k2test::runRoutine(m, [this](kestel::Presentation& p) {
            kestel::setUpSound(p);
            basePort = p.startup.gusBasePort;
            digit = char(p.image[p.layout.portDigit]);
            missing = p.startup.gusMissing;
        });
        EXPECT_EQ(r.end, machine::RunEnd::Kind::Exited) << r.message;
    }
    // Members are built in this order: the machine has to exist before the observer is attached to
    // it, and both before the constructor's body runs the set-up.
    machine::Machine m;
    ResetSelections probes;
    uint16_t basePort = 0;
    char digit = 0;
    uint8_t missing = 0;
};

}  // namespace

struct FoundCase {
    uint16_t port;
    char digit;
    const char* printed;
};

class Probe : public ::testing::TestWithParam<FoundCase> {};

TEST_P(Probe, FindsTheCardAndNamesItsPort) {
    const FoundCase c = GetParam();
    SoundSetUp s(cardAt(c.port));
    EXPECT_EQ(s.basePort, c.port);
    EXPECT_EQ(s.digit, c.digit);
    EXPECT_EQ(s.missing, 0);
    EXPECT_NE(s.m.consoleText().find(foundLine(c.printed)), std::string::npos) << s.m.consoleText();
    // Every port below the card was tried once and failed; none above it.
    for (uint16_t base = 0x210; base <= 0x270; base = uint16_t(base + 0x10)) {
        // A failed try selects the reset register three times. For a card at 0x240 the blocks
        // 0x210 to 0x230 count 3 each, and 0x250 to 0x270 count 0.
        int expected = base < c.port ? 3 : 0;
        if (base == c.port) continue;
        // Indexing the map adds a zero for a block that was never selected, so an untouched port
        // compares as 0.
        EXPECT_EQ(s.probes.byBase[base], expected) << std::hex << base;
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, Probe,
                         ::testing::Values(FoundCase{0x210, '1', "210"}, FoundCase{0x220, '2', "220"},
                                           FoundCase{0x240, '4', "240"}, FoundCase{0x260, '6', "260"}));

struct MissingCase {
    const char* what;
    bool card;
    // Matters only when card is true; without a card the options come from pcOptions(false) and
    // this is not read.
    bool mirror;
};

class ProbeFails : public ::testing::TestWithParam<MissingCase> {};

TEST_P(ProbeFails, AfterSixTestsWithThePortAt270) {
    const MissingCase c = GetParam();
    // The mirrored card does answer at 0x240, yet it has to end exactly as an empty machine does,
    // with the probe going on past it.
    machine::MachineOptions o = c.card ? cardAt(0x240, 1u << 20, c.mirror) : k2test::pcOptions(false);
    SoundSetUp s(o);
    EXPECT_EQ(s.basePort, 0x270);
    EXPECT_EQ(s.missing, 1);
    // The digit follows the port the search stopped at, even when no card was found there.
    EXPECT_EQ(s.digit, '7');
    for (uint16_t base = 0x210; base < 0x270; base = uint16_t(base + 0x10))
        EXPECT_EQ(s.probes.byBase[base], 3) << "one test at " << std::hex << base;
    EXPECT_EQ(s.probes.byBase[0x270], 0) << "0x270 itself is never tried";
    EXPECT_NE(s.m.consoleText().find("\xFE Gravis UltraSound NOT found!\r\n"), std::string::npos);
    EXPECT_EQ(s.m.consoleText().find("found at"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Driver, ProbeFails,
                         ::testing::Values(MissingCase{"NoCard", false, false},
                                           // address 0x10000 lands on address 0: 0x55 reads back
                                           MissingCase{"MemoryRepeatsEvery64K", true, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// A plain TEST shares only its suite name with the Probe fixture above: it takes no parameter and
// is not part of the Driver/Probe instances.
TEST(Probe, LeavesTheCardInResetWithItsTestBytes) {
    // Address 0x10000 is 64 KB, inside even the smaller memory, so both test bytes are real and
    // separate cells at either size.
    for (uint32_t memory : {256u << 10, 1u << 20}) {
        machine::Machine m(cardAt(0x230, memory));
        bool found = false;
        k2test::runRoutine(m, [&](kestel::Presentation& p) { found = kestel::findCard(p); });
        ASSERT_TRUE(found) << memory;
        EXPECT_EQ(m.gus()->resetRegister(), 0x00) << "held in reset, not running";
        EXPECT_EQ(m.gus()->dram(0x00000), 0x00);
        EXPECT_EQ(m.gus()->dram(0x10000), 0x55);
    }
}

TEST(CardMemory, PokeAndPeekReachEveryInstalledByteAndNothingBeyond) {
    machine::Machine m(cardAt(0x250, 512u << 10));
    std::vector<std::pair<uint32_t, uint8_t>> seen;
    k2test::runRoutine(m, [&](kestel::Presentation& p) {
        // No probe runs in this test, so the port is filled in by hand before the card's memory is
        // touched.
        p.startup.gusBasePort = 0x250;
        // The addresses straddle the 64 KB line and the end of the 512 KB: 0x7FFFF is the last
        // installed byte and 0x80000 the first beyond it. The marker is 0x80 with the bank in its
        // low bits, so 0x4ABCD gets 0x84 and no marker equals the 0x00 expected of absent memory.
        for (uint32_t a : {0x00000u, 0x0FFFFu, 0x10000u, 0x4ABCDu, 0x7FFFFu, 0x80000u, 0xFFFFFu}) {
            kestel::pokeCardByte(p, uint16_t(a), uint8_t(a >> 16), uint8_t(0x80 | (a >> 16)));
        }
        // Reading starts only after every write is done. If 0x80000 wrapped round to address 0,
        // its 0x88 would have replaced the 0x80 there and the comparison would show it.
        for (uint32_t a : {0x00000u, 0x0FFFFu, 0x10000u, 0x4ABCDu, 0x7FFFFu, 0x80000u, 0xFFFFFu})
            seen.push_back({a, kestel::peekCardByte(p, uint16_t(a), uint8_t(a >> 16))});
    });
    for (auto [a, v] : seen) {
        uint8_t expected = a < (512u << 10) ? uint8_t(0x80 | (a >> 16)) : 0x00;
        EXPECT_EQ(v, expected) << std::hex << a;
        EXPECT_EQ(m.gus()->dram(a), expected) << std::hex << a;
    }
}

// ---------------------------------------------------------------- initialisation

namespace {

// Runs the start-up's probe and initialisation, with `before` run on the card
// after the probe and before initCard.
struct InitialisedCard {
    explicit InitialisedCard(const std::function<void(kestel::Presentation&)>& before = {},
                             const std::function<void(kestel::Presentation&)>& after = {})
        : m(cardAt(0x220)) {
        auto r = k2test::runRoutine(m, [&](kestel::Presentation& p) {
            // A failed ASSERT leaves only this lambda, not the constructor; the table then keeps
            // its zeros and the test body still runs.
            ASSERT_TRUE(kestel::findCard(p));
            // Set ahead of the hook, because a hook that writes to the card's ports takes its base
            // from player.port.
            p.player.port = p.startup.gusBasePort;
            if (before) before(p);
            kestel::initCard(p);
            frequencyTable = p.gus.frequencyTable;
            if (after) after(p);
        });
        EXPECT_EQ(r.end, machine::RunEnd::Kind::Exited) << r.message;
    }
    machine::Machine m;
    // Indexed directly by period, 0 to 908.
    std::array<uint16_t, 909> frequencyTable{};
};

}  // namespace

TEST(FrequencyTable, HoldsTheExamplesAndZeroBelowPeriod108) {
    InitialisedCard card;
    // Values fall in inverse proportion to the period: doubling 428 to 856 halves 276 to 138.
    const std::map<int, uint16_t> examples = {{108, 1094}, {113, 1045}, {428, 276}, {453, 261},
                                              {856, 138},  {907, 130},  {908, 130}};
    for (auto [period, value] : examples) EXPECT_EQ(card.frequencyTable[period], value) << period;
    for (int period = 0; period < 108; ++period) ASSERT_EQ(card.frequencyTable[period], 0) << period;
    // Longer periods are lower notes.
    for (int period = 109; period <= 908; ++period)
        ASSERT_LE(card.frequencyTable[period], card.frequencyTable[period - 1]) << period;
}

TEST(VolumeTable, IsTheCardsSixtyFourWords) {
    const std::array<uint16_t, 64> expected = {
        0xA650, 0xA8D0, 0xB1A0, 0xB6A0, 0xBBA0, 0xC010, 0xC280, 0xC4A0, 0xC700, 0xC930, 0xCB50, 0xCD90, 0xCFB0,
        0xD0D0, 0xD1E0, 0xD300, 0xD3F0, 0xD500, 0xD610, 0xD6F0, 0xD7E0, 0xD8E0, 0xD9E0, 0xDAF0, 0xDBC0, 0xDCE0,
        0xDDC0, 0xDEB0, 0xDFA0, 0xE040, 0xE0C0, 0xE150, 0xE1A0, 0xE230, 0xE2C0, 0xE320, 0xE380, 0xE410, 0xE480,
        0xE4E0, 0xE550, 0xE5C0, 0xE630, 0xE6A0, 0xE720, 0xE790, 0xE810, 0xE890, 0xE900, 0xE990, 0xE9D0, 0xEA50,
        0xEAD0, 0xEB20, 0xEBB0, 0xEBF0, 0xEC80, 0xECD0, 0xED60, 0xEDB0, 0xEE40, 0xEE90, 0xEF30, 0xEF80};
    EXPECT_EQ(kestel::volumeTable, expected);
    for (size_t i = 1; i < 64; ++i) EXPECT_GT(kestel::volumeTable[i], kestel::volumeTable[i - 1]) << i;
    // The top entry plays some 6 dB under full scale, the floor some 33 dB under it.
    EXPECT_NEAR(gustest::dB(gustest::lawGain(0xEF8)), -6.16, 0.01);
    // The gain law takes the upper twelve bits of a table word, so entry 0, 0xA650, is passed as
    // 0xA65. A voice's volume is compared in the same form in the tests below.
    EXPECT_NEAR(gustest::dB(gustest::lawGain(0xA65)), -33.2, 0.1);
}

// A voice left running by whatever used the card before must be stopped,
// including the twelve the player never touches.
TEST(InitCard, StopsAll32VoicesAndPreparesTwenty) {
    InitialisedCard card([](kestel::Presentation& p) {
        uint16_t base = p.player.port;
        p.pc.outb(uint16_t(base + 0x103), 0x4C);
        // findCard leaves the card held in reset, so it is released before the voices are set
        // going.
        p.pc.outb(uint16_t(base + 0x105), 0x01);
        for (uint8_t v = 0; v < 32; ++v) {
            p.pc.outb(uint16_t(base + 0x102), v);
            p.pc.outb(uint16_t(base + 0x103), 0x00);
            p.pc.outb(uint16_t(base + 0x105), 0x08);  // looping
            p.pc.outb(uint16_t(base + 0x103), 0x0D);
            p.pc.outb(uint16_t(base + 0x105), 0x00);  // ramping
            p.pc.outb(uint16_t(base + 0x103), 0x09);
            // The voice then holds volume 0x777, which differs from the 0xA65 that initCard sets,
            // so prepared and untouched voices can be told apart.
            p.pc.outw(uint16_t(base + 0x104), 0x7770);
        }
    });
    const machine::Gf1& gus = *card.m.gus();
    for (unsigned v = 0; v < 32; ++v) {
        EXPECT_FALSE(gus.voice(v).running()) << "voice " << v;
        EXPECT_FALSE(gus.voice(v).ramping()) << "voice " << v;
        if (v < 20) {
            EXPECT_EQ(gus.voice(v).rampRate, 0x3F) << v;
            EXPECT_EQ(gus.voice(v).volume, 0xA65) << v;
        } else {
            EXPECT_EQ(gus.voice(v).volume, 0x777) << "voice " << v << " is left as it was";
        }
    }
    EXPECT_EQ(gus.activeVoices(), 20u);
    // The output rate is 617400 Hz divided by the active voices: 617400 / 20 = 30870.
    EXPECT_DOUBLE_EQ(gus.outputRateHz(), 30870.0);
    EXPECT_EQ(gus.resetRegister(), 0x07) << "running, DAC and interrupts enabled";
}

// The register forms the player uses, checked on the card itself.
TEST(VoiceRegisters, AddressPairsRampBoundsAndPositionRead) {
    // Declared before the card, whose constructor already runs the lambda that fills it.
    uint16_t position = 0;
    InitialisedCard card({}, [&](kestel::Presentation& p) {
        // The writes and the read that follow carry no voice number; they act on the voice
        // selected here.
        kestel::selectVoice(p, 5);
        kestel::writeVoiceAddress(p, kestel::gusreg::kLoopStart, 0x12345);
        kestel::writeVoiceAddress(p, kestel::gusreg::kEnd, 0xFFFFF);
        kestel::writeVoiceAddress(p, kestel::gusreg::kPosition, 0x5ABCD);
        kestel::writeVoiceWord(p, kestel::gusreg::kRampStart, kestel::volumeTable[0]);
        kestel::writeVoiceWord(p, kestel::gusreg::kRampEnd, kestel::volumeTable[63]);
        kestel::writeVoiceByte(p, kestel::gusreg::kPan, 12);
        position = kestel::readVoicePosition(p);
    });
    const machine::gf1::Voice& v = card.m.gus()->voice(5);
    // The card keeps nine fraction bits below the 20-bit byte address, so whole addresses appear
    // shifted left by 9. 0xFFFFF is the highest address that fits.
    EXPECT_EQ(v.start, 0x12345u << 9);
    EXPECT_EQ(v.end, 0xFFFFFu << 9);
    EXPECT_EQ(v.position, 0x5ABCDu << 9);
    // Ramp bounds keep only the top byte of the word: 0xA650 becomes 0xA6, and 0xEF80 becomes
    // 0xEF.
    EXPECT_EQ(v.rampStart, 0xA6);
    EXPECT_EQ(v.rampEnd, 0xEF);
    EXPECT_EQ(v.pan, 12);
    // The read returns the low 16 bits alone, so the 5 of 0x5ABCD is lost and a caller must know
    // the bank.
    EXPECT_EQ(position, 0xABCD);
}

// Through the driver's helpers, at 20 voices, a looping note sounds at the
// pitch its table value gives and reports where it plays.
TEST(VoiceRegisters, NoteProgrammedThroughTheDriverSoundsAtItsPitch) {
    // The sink outlives the machine that is given its address, since locals are destroyed in
    // reverse order.
    gustest::CapturingSink sink;
    std::vector<uint16_t> positions;
    uint16_t fc = 0;
    machine::Machine m(cardAt(0x240));
    m.setAudioSink(&sink);
    auto r = k2test::runRoutine(m, [&](kestel::Presentation& p) {
        ASSERT_TRUE(kestel::findCard(p));
        p.player.port = p.startup.gusBasePort;
        kestel::initCard(p);
        auto cycle = gustest::sineCycle(64);
        // The loop ends on a 65th sample equal to the first, so the wave joins without a step when
        // the position goes back to the start.
        cycle.push_back(cycle[0]);
        const uint32_t at = 0x2FFE0;  // across a 64 KB line
        for (size_t i = 0; i < cycle.size(); ++i)
            kestel::pokeCardByte(p, uint16_t(at + i), uint8_t((at + i) >> 16), uint8_t(cycle[i]));
        p.pc.outb(p.player.port, 0x01);  // line out on
        fc = p.gus.frequencyTable[214];
        kestel::selectVoice(p, 0);
        // The voice is stopped while its addresses, volume and frequency change; the write of 8 at
        // the end starts it looping with everything in place.
        kestel::writeVoiceByte(p, kestel::gusreg::kVoiceControl, 3);
        kestel::writeVoiceAddress(p, kestel::gusreg::kPosition, at);
        kestel::writeVoiceAddress(p, kestel::gusreg::kLoopStart, at);
        kestel::writeVoiceAddress(p, kestel::gusreg::kEnd, at + 64);
        // Pan 0 puts the note on the left, the channel measured below.
        kestel::writeVoiceByte(p, kestel::gusreg::kPan, 0);
        kestel::writeVoiceWord(p, kestel::gusreg::kVolume, kestel::volumeTable[63]);
        kestel::writeVoiceWord(p, kestel::gusreg::kFrequency, fc);
        kestel::writeVoiceByte(p, kestel::gusreg::kVoiceControl, 8);
        for (int i = 0; i < 10; ++i) {
            positions.push_back(kestel::readVoicePosition(p));
            k2test::delayCycles(p.pc, 20000);
        }
    });
    ASSERT_EQ(r.end, machine::RunEnd::Kind::Exited) << r.message;
    EXPECT_DOUBLE_EQ(sink.rate, 30870.0);
    for (uint16_t pos : positions) {
        // Restores the bank the read drops. The loop runs from 0x2FFE0 to 0x30020, so a low word
        // of 0x0010 means 0x30010 and 0xFFE8 means 0x2FFE8.
        uint32_t a = (pos < 0x8000 ? 0x30000u : 0x20000u) | pos;
        EXPECT_GE(a, 0x2FFE0u);
        EXPECT_LE(a, 0x2FFE0u + 64);
    }
    // Rising zero crossings of the left channel in the last half of the run.
    double first = -1, last = -1;
    size_t count = 0;
    for (size_t i = sink.frames() / 2; i < sink.frames(); ++i) {
        double a = sink.left(i - 1), b = sink.left(i);
        if (a <= 0 && b > 0) {
            // Places the crossing between two frames by a straight line: with a = -100 and b = 300
            // it lies 0.25 of a frame after i - 1.
            double t = double(i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    }
    ASSERT_GT(count, 10u);
    // The first and last of count crossings enclose count - 1 whole cycles.
    double got = double(count - 1) / (last - first) * 30870.0;
    // A frequency value of 1024 advances one sample per output frame, and its lowest bit has no
    // effect. With 64 samples to a cycle, a value of 512 would give 15435 samples a second, about
    // 241 Hz.
    double expected = (fc & ~1) / 1024.0 * 30870.0 / 64.0;
    EXPECT_NEAR(got / expected, 1.0, 0.0005);
}
