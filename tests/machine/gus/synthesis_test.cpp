// The card's sound, measured from what it sends to the line output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "tests/machine/gus/rig.h"

using gustest::dB;
using gustest::lawGain;
using gustest::Rig;

namespace {

constexpr uint32_t kSample = 0x1000;

// Frequency of the left channel from its rising zero crossings, in Hz.
double measuredFrequency(const gustest::CapturingSink& s, size_t from, double rate) {
    double first = -1, last = -1;
    size_t count = 0;
    for (size_t i = from + 1; i < s.frames(); ++i) {
        double a = s.left(i - 1), b = s.left(i);
        if (a <= 0 && b > 0) {
            double t = double(i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2) return 0;
    return double(count - 1) / (last - first) * rate;
}

// Bytes of a constant level, with the copy byte at the loop's end.
void constantLoop(Rig& rig, uint32_t at, int8_t level, uint32_t length = 16) {
    rig.pokeBytes(at, std::vector<int8_t>(length + 1, level));
}

}  // namespace

struct PitchCase {
    unsigned voices;
    uint16_t fc;
    uint16_t playedFc;  // the card ignores bit 0
};

class Pitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(Pitch, LoopingVoiceSoundsAtFrequencyValueTimesRateOver1024) {
    const PitchCase c = GetParam();
    Rig rig;
    rig.powerUp(c.voices);
    auto cycle = gustest::sineCycle(32);
    cycle.push_back(cycle[0]);
    rig.pokeBytes(kSample, cycle);
    rig.play(0, kSample, kSample + 32, c.fc, 0x08);
    rig.runSeconds(2.0);

    double rate = rig.card.outputRateHz();
    EXPECT_DOUBLE_EQ(rig.sink.rate, rate);
    double expected = c.playedFc / 1024.0 * rate / 32.0;
    double got = measuredFrequency(rig.sink, 64, rate);
    EXPECT_NEAR(got / expected, 1.0, 0.0005) << "got " << got << " Hz, expected " << expected << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Card, Pitch,
                         ::testing::Values(PitchCase{14, 0x0400, 0x0400},  // one byte per frame
                                           PitchCase{20, 276, 276},        // period 428 at 20 voices
                                           PitchCase{20, 138, 138},        // period 856
                                           PitchCase{20, 1094, 1094},      // period 108
                                           PitchCase{32, 2048, 2048},
                                           PitchCase{24, 6000, 6000},
                                           PitchCase{20, 1095, 1094}));    // odd value: bit 0 dropped

struct GainCase {
    uint16_t word;
    double expectedDb;
};

class Gain : public ::testing::TestWithParam<GainCase> {};

TEST_P(Gain, VolumeWordFollowsTheCardsLogLaw) {
    const GainCase c = GetParam();
    Rig rig;
    rig.powerUp(14);
    constantLoop(rig, kSample, 0x7F);
    rig.play(0, kSample, kSample + 16, 0x400, 0x08, c.word, 0);
    rig.runFrames(200);
    double in = 0x7F * 256.0;
    double out = rig.sink.left(rig.sink.frames() - 1);
    ASSERT_GT(out, 0);
    EXPECT_NEAR(dB(out / in), c.expectedDb, 0.1) << std::hex << c.word;
}

// Octave points exactly 6.02 dB apart; in between, the mantissa is linear
// in amplitude, and the program's whole volume table.
std::vector<GainCase> gainCases() {
    std::vector<GainCase> cases = {
        {0xFFF0, -0.017}, {0xF000, -6.021}, {0xE000, -12.041}, {0xD000, -18.062}, {0xC000, -24.082},
        {0xB000, -30.103}, {0xF800, -2.499}, {0xE400, -10.103},
    };
    static constexpr uint16_t table[] = {
        0xA650, 0xA8D0, 0xB1A0, 0xB6A0, 0xBBA0, 0xC010, 0xC280, 0xC4A0, 0xC700, 0xC930, 0xCB50, 0xCD90, 0xCFB0,
        0xD0D0, 0xD1E0, 0xD300, 0xD3F0, 0xD500, 0xD610, 0xD6F0, 0xD7E0, 0xD8E0, 0xD9E0, 0xDAF0, 0xDBC0, 0xDCE0,
        0xDDC0, 0xDEB0, 0xDFA0, 0xE040, 0xE0C0, 0xE150, 0xE1A0, 0xE230, 0xE2C0, 0xE320, 0xE380, 0xE410, 0xE480,
        0xE4E0, 0xE550, 0xE5C0, 0xE630, 0xE6A0, 0xE720, 0xE790, 0xE810, 0xE890, 0xE900, 0xE990, 0xE9D0, 0xEA50,
        0xEAD0, 0xEB20, 0xEBB0, 0xEBF0, 0xEC80, 0xECD0, 0xED60, 0xEDB0, 0xEE40, 0xEE90, 0xEF30, 0xEF80};
    for (uint16_t w : table) cases.push_back({w, dB(lawGain(uint16_t(w >> 4)))});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Card, Gain, ::testing::ValuesIn(gainCases()));

struct RampCase {
    uint8_t rate;
    uint16_t from;  // 12-bit volumes
    uint8_t low, high;
    bool down;
};

class Ramp : public ::testing::TestWithParam<RampCase> {};

// A ramp moves by whole increments, one step every 1, 8, 64 or 512 frames,
// and ends on the last value inside its bounds.
TEST_P(Ramp, TakesTheFramesItsRateAndIncrementImply) {
    const RampCase c = GetParam();
    const unsigned increment = c.rate & 0x3F;
    const unsigned every = 1u << (3 * (c.rate >> 6));
    const unsigned span = c.down ? c.from - c.low * 16u : c.high * 16u - c.from;
    const unsigned steps = span / increment;
    const uint16_t last = uint16_t(c.down ? c.from - steps * increment : c.from + steps * increment);

    Rig rig;
    rig.powerUp(14);
    constantLoop(rig, kSample, 0x7F);
    rig.play(3, kSample, kSample + 16, 0x400, 0x08, uint16_t(c.from << 4), 0);
    rig.write8(0x06, c.rate);
    rig.write8(0x07, c.low);
    rig.write8(0x08, c.high);
    size_t begin = rig.sink.frames();
    rig.write8(0x0D, c.down ? 0x40 : 0x00);
    rig.runFrames(uint64_t(steps + 2) * every + 16);

    std::vector<size_t> changes;
    for (size_t i = begin + 1; i < rig.sink.frames(); ++i)
        if (rig.sink.left(i) != rig.sink.left(i - 1)) changes.push_back(i - begin);
    ASSERT_EQ(changes.size(), steps);
    EXPECT_LE(changes.front(), every);
    EXPECT_EQ(changes.back() - changes.front(), (steps - 1) * every);
    EXPECT_EQ(rig.card.voice(3).volume, last);
    EXPECT_EQ(rig.read8(0x8D) & 0x01, 0x01) << "the ramp reports it has stopped";
    double out = rig.sink.left(rig.sink.frames() - 1);
    EXPECT_NEAR(out / (0x7F * 256.0), lawGain(last), 0.002);
}

INSTANTIATE_TEST_SUITE_P(
    Card, Ramp,
    ::testing::Values(RampCase{0x3F, 0xE9D, 0xA6, 0xE9, true},   // the player's fade to its floor level
                      RampCase{0x3F, 0xA65, 0xA6, 0xEF, false},  // and back up
                      RampCase{0x01, 0xE00, 0xE0, 0xE8, false},  // one unit a frame
                      RampCase{0x48, 0xF00, 0xC0, 0xF0, true},   // every 8 frames
                      RampCase{0x85, 0xC00, 0xC0, 0xD0, false},  // every 64
                      RampCase{0xFF, 0x800, 0x80, 0xF0, false})); // every 512

TEST(Ramp, SlowRampsOfDifferentVoicesStepOnDifferentFrames) {
    Rig rig;
    rig.powerUp(14);
    constantLoop(rig, kSample, 0x7F);
    for (uint8_t v = 0; v < 2; ++v) {
        rig.play(v, kSample, kSample + 16, 0x400, 0x08, 0xC000, v == 0 ? 0 : 15);
        rig.write8(0x06, 0x48);
        rig.write8(0x07, 0xC0);
        rig.write8(0x08, 0xF0);
    }
    size_t begin = rig.sink.frames();
    for (uint8_t v = 0; v < 2; ++v) {
        rig.voice(v);
        rig.write8(0x0D, 0x00);
    }
    rig.runFrames(40);
    std::set<size_t> leftSteps, rightSteps;
    for (size_t i = begin + 1; i < rig.sink.frames(); ++i) {
        if (rig.sink.left(i) != rig.sink.left(i - 1)) leftSteps.insert(i % 8);
        if (rig.sink.right(i) != rig.sink.right(i - 1)) rightSteps.insert(i % 8);
    }
    ASSERT_EQ(leftSteps.size(), 1u);
    ASSERT_EQ(rightSteps.size(), 1u);
    EXPECT_NE(*leftSteps.begin(), *rightSteps.begin());
}

// 75 bytes at 0.75 bytes a frame repeat every 100 frames exactly: after ten
// seconds the last cycle is the first, sample for sample.
TEST(Loop, StaysPhaseExactOverTenSeconds) {
    Rig rig;
    rig.powerUp(20);
    std::vector<int8_t> bytes(76);
    for (size_t i = 0; i < 75; ++i) bytes[i] = int8_t((i * 37) % 200 - 100);
    bytes[75] = bytes[0];
    rig.pokeBytes(kSample, bytes);
    rig.play(0, kSample, kSample + 75, 768, 0x08);
    size_t begin = rig.sink.frames();
    rig.runSeconds(10.0);
    size_t frames = rig.sink.frames() - begin;
    ASSERT_GE(frames, 300000u);
    size_t tail = begin + (frames / 100 - 1) * 100;
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(rig.sink.left(begin + i), rig.sink.left(tail + i)) << i;
}

// A loop keeps the overshoot past its end and lands on its end without
// turning back (the bound test is strict), so the position after n frames
// is known in closed form: within (0, length] of the start.
TEST(Loop, PositionAfterTenSecondsIsExact) {
    Rig rig;
    rig.powerUp(20);
    const uint32_t length = 1000, increment = 276 >> 1;
    const uint64_t span = uint64_t(length) << 9;
    rig.play(0, kSample, kSample + length, 276, 0x08);
    rig.voice(0);
    // 256000 frames of 138 fraction steps are exactly 69 loops: on the end.
    rig.runFrames(256000);
    EXPECT_EQ(rig.readPosition(), (kSample << 9) + span);
    uint64_t n = uint64_t(10.0 * rig.card.outputRateHz());
    rig.runFrames(n - 256000);
    uint64_t x = (n * increment - 1) % span + 1;
    EXPECT_EQ(rig.readPosition(), (kSample << 9) + x);
}

struct OneShotCase {
    uint16_t fc;
    uint32_t length;       // end = start + length
    uint32_t stopsAt;      // 20.9 offset from the start where it stays
    uint64_t framesToStop; // frames until the stopped bit shows
};

class OneShot : public ::testing::TestWithParam<OneShotCase> {};

TEST_P(OneShot, StopsAtItsEndKeepsItsPlaceAndStillSounds) {
    const OneShotCase c = GetParam();
    Rig rig;
    rig.powerUp(14);
    std::vector<int8_t> bytes(c.length + 2);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = int8_t(10 + 5 * i);
    rig.pokeBytes(kSample, bytes);
    rig.play(0, kSample, kSample + c.length, c.fc, 0x00);

    rig.runFrames(c.framesToStop - 1);
    EXPECT_EQ(rig.read8(0x80) & 0x01, 0x00) << "still playing one frame before its end";
    rig.runFrames(1);
    EXPECT_EQ(rig.read8(0x80) & 0x01, 0x01);
    EXPECT_EQ(rig.readPosition(), (kSample << 9) + c.stopsAt);

    rig.runFrames(50);
    EXPECT_EQ(rig.readPosition(), (kSample << 9) + c.stopsAt) << "a stopped voice does not move";
    // The card goes on sounding the sample under the stopped position.
    size_t last = rig.sink.frames() - 1;
    uint32_t byte = c.stopsAt >> 9, f = (c.stopsAt >> 1) & 0xFF;
    double under = bytes[byte] * 256.0 * (256 - f) / 256.0 + bytes[byte + 1] * 256.0 * f / 256.0;
    EXPECT_NEAR(rig.sink.left(last), under * 511.0 / 512.0, 2.0);
    EXPECT_EQ(rig.sink.left(last), rig.sink.left(last - 40));
}

INSTANTIATE_TEST_SUITE_P(Card, OneShot,
                         ::testing::Values(
                             // one byte a frame lands exactly on the end, plays it, then stops there
                             OneShotCase{0x400, 10, 10u << 9, 11},
                             // 1.5 bytes a frame: 9.0 is the last place inside
                             OneShotCase{0x600, 10, 9u << 9, 7},
                             // half a byte a frame lands on the end as well
                             OneShotCase{0x200, 4, 4u << 9, 9},
                             // 0.75: 3.75 is the last place inside 4
                             OneShotCase{0x300, 4, (15u << 9) / 4, 6}));

struct PanCase {
    uint8_t pan;
    int leftAttenuation;  // volume units; -1: the side is cut off
    int rightAttenuation;
};

class Pan : public ::testing::TestWithParam<PanCase> {};

TEST_P(Pan, SidesFollowTheDiesPanTable) {
    const PanCase c = GetParam();
    const uint16_t v = 0xF80;
    Rig rig;
    rig.powerUp(14);
    constantLoop(rig, kSample, 0x7F);
    rig.play(0, kSample, kSample + 16, 0x400, 0x08, uint16_t(v << 4), c.pan);
    rig.runFrames(100);
    size_t last = rig.sink.frames() - 1;
    auto expect = [&](int16_t got, int att, const char* side) {
        if (att < 0) {
            EXPECT_EQ(got, 0) << side;
        } else {
            double want = 0x7F * 256.0 * lawGain(uint16_t(v - att));
            EXPECT_NEAR(dB(got / want), 0.0, 0.05) << side;
        }
    };
    expect(rig.sink.left(last), c.leftAttenuation, "left");
    expect(rig.sink.right(last), c.rightAttenuation, "right");
}

INSTANTIATE_TEST_SUITE_P(Card, Pan,
                         ::testing::Values(PanCase{0, 0, -1}, PanCase{15, -1, 0}, PanCase{7, 13 * 16, 15 * 16},
                                           PanCase{8, 15 * 16, 13 * 16}, PanCase{1, 16, 63 * 16},
                                           PanCase{3, 5 * 16, 37 * 16}));

struct MuteCase {
    uint8_t reset;
    uint8_t mix;
    bool heard;
    bool voicesMove;
};

class Output : public ::testing::TestWithParam<MuteCase> {};

TEST_P(Output, HeardOnlyWithDacEnabledAndLineOutOn) {
    const MuteCase c = GetParam();
    Rig rig;
    rig.powerUp(14);
    auto cycle = gustest::sineCycle(32);
    cycle.push_back(cycle[0]);
    rig.pokeBytes(kSample, cycle);
    rig.play(0, kSample, kSample + 32, 0x400, 0x08, 0xF000, 7);
    rig.write8(0x4C, c.reset);
    rig.out8(0x000, c.mix);
    size_t begin = rig.sink.frames();
    rig.voice(0);
    uint32_t before = rig.readPosition();
    rig.runFrames(1000);
    EXPECT_EQ(rig.sink.frames() - begin, 1000u) << "the sound's timeline goes on";
    bool any = false;
    for (size_t i = begin; i < rig.sink.frames(); ++i) any = any || rig.sink.left(i) != 0 || rig.sink.right(i) != 0;
    EXPECT_EQ(any, c.heard);
    EXPECT_EQ(rig.readPosition() != before, c.voicesMove);
}

INSTANTIATE_TEST_SUITE_P(Card, Output,
                         ::testing::Values(MuteCase{0x07, 0x00, true, true},
                                           MuteCase{0x03, 0x01, true, true},    // line in off changes nothing
                                           MuteCase{0x05, 0x00, false, true},   // DAC disabled: voices run on
                                           MuteCase{0x07, 0x02, false, true},   // line out off
                                           MuteCase{0x07, 0x0B, false, true},   // as the board powers up
                                           MuteCase{0x00, 0x00, false, false})); // held in reset

TEST(Mix, VoicesAddUpAndClipAtSixteenBits) {
    Rig rig;
    rig.powerUp(14);
    constantLoop(rig, kSample, 0x7F);
    constantLoop(rig, kSample + 0x100, -0x80);
    rig.play(0, kSample, kSample + 16, 0x400, 0x08, 0xF000, 0);  // +16256 left
    rig.play(1, kSample, kSample + 16, 0x400, 0x08, 0xF000, 0);
    rig.play(2, kSample, kSample + 16, 0x400, 0x08, 0xF000, 0);  // three: 48768, clipped
    rig.play(3, kSample + 0x100, kSample + 0x110, 0x400, 0x08, 0xFFF0, 15);
    rig.play(4, kSample + 0x100, kSample + 0x110, 0x400, 0x08, 0xFFF0, 15);
    rig.runFrames(10);
    size_t last = rig.sink.frames() - 1;
    EXPECT_EQ(rig.sink.left(last), 32767);
    EXPECT_EQ(rig.sink.right(last), -32768);
    rig.voice(2);
    rig.write16(0x09, 0x0000);
    rig.voice(1);
    rig.write16(0x09, 0x0000);
    rig.runFrames(10);
    EXPECT_EQ(rig.sink.left(rig.sink.frames() - 1), (0x7F * 256 * 256) >> 9);
}

// 16-bit voices read signed words; their addresses are word addresses whose
// top two bits keep the bank.
TEST(SixteenBit, WordVoicePlaysWordsFromItsBank) {
    Rig rig;
    rig.powerUp(14);
    const uint32_t word = 0x40000 | 0x123;  // bank 1, word 0x123
    const uint32_t byte = 0x40000 | (0x123 << 1);
    for (uint32_t i = 0; i < 18; ++i) {
        rig.poke(byte + 2 * i, 0x00);
        rig.poke(byte + 2 * i + 1, 0x40);  // 0x4000
    }
    rig.play(0, word, word + 16, 0x400, 0x0C, 0xFFF0, 0);
    rig.runFrames(40);
    EXPECT_EQ(rig.sink.left(rig.sink.frames() - 1), (0x4000 * 511) >> 9);
}
