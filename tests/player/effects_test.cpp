// The row pass and the effect commands, tick by tick on a real machine: each
// case is a few cells in channel 0 and what one field of the channel holds on
// each tick. The driver's frequency table is the identity here, so
// `frequency` is the period a pass sent to the card.
#include <gtest/gtest.h>

#include <functional>

#include "tests/player/rig.h"

namespace {

using k2test::ModCell;
using k2test::ModFile;
using k2test::ModSample;
using Channel = kestel::ChannelState;

// One cell of channel 0, addressed by its row in pattern 0. effectModule copies it there as it
// stands, and rows that no cell names stay empty.
struct Cell {
    int row;
    ModCell cell;
};

// A case is a short tune for channel 0 and the values one field takes on consecutive ticks. The
// expected list also sets the playing time, so adding a value to it plays one tick more.
struct EffectCase {
    // Becomes the suffix of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores; googletest refuses other names.
    const char* name;
    std::vector<Cell> cells;  // channel 0
    // Goes into the module as an Fxx parameter, so it must be 1 to 31: 0 would leave the speed at
    // 6, and values from 32 set the tempo instead.
    int speed;
    std::function<int(const Channel&)> field;
    // Counted from 0, the row tick of row 0. At speed 6 a case about row 1 starts at 6 to include
    // its row tick, or at 7 to see only the ticks on which slides run.
    int firstTick;
    std::vector<int> expected;  // from firstTick on
};

// Differs from `period` wherever an effect bends the pitch only for the card: arpeggio and vibrato
// change this field and leave the period alone. A note cut brings it to 0.
int sent(const Channel& c) { return c.frequency; }
// The channel's own pitch, which 1xx, 2xx and 3xx move for good. It is 0 until a first note has
// started, which is why the ED2 case reads 0, 0 and then 428.
int period(const Channel& c) { return c.period; }
int volume(const Channel& c) { return c.volume; }
// 2 on a tick that starts a note, retriggers included, 1 on a row that names a sample without a
// note, and 0 on ticks that do neither.
int trigger(const Channel& c) { return c.trigger; }
// In bytes, 256 for each step of the 9xx parameter: 0x10 gives 4096. 0xFF would give 65280, past
// the 10000 bytes of sample 1, so it is held at the last byte, 9999.
int sampleOffset(const Channel& c) { return c.sampleOffset; }
// Shows the parameter after the channel's memory has filled in its zero parts. For vibrato each
// digit is remembered by itself: 0x44 followed by 0x08 leaves 0x48, the old speed with the new
// depth.
int param(const Channel& c) { return c.effectParam; }
int target(const Channel& c) { return c.portaTarget; }

// Sample 1: 10000 bytes at volume 40; sample 2: 2000 bytes at volume 20,
// finetune 15 (-1).
ModFile effectModule(const EffectCase& c) {
    ModFile mod;
    // The length matters to the 9xx cases: offset 0x1000 must fall inside the sample and 0xFF00
    // beyond it. The volume of 40 is what the slide cases without a Cxx start from.
    ModSample a = k2test::sampleOf(k2test::squareWave(10000), 0, 40);
    // The finetune moves both notes and limits: a cell with period 428 plays at 431 with this
    // sample, and a slide up stops at 114 where sample 1 stops at 113.
    ModSample b = k2test::sampleOf(k2test::squareWave(2000), 15, 20);
    mod.samples = {a, b};
    // The speed command sits in channel 3 so that channel 0 keeps its effect column for the case.
    // It acts on the row that carries it, so row 0 already lasts `speed` ticks.
    mod.at(0, 0, 3) = ModCell{0, 0, 0xF, uint8_t(c.speed)};
    for (const Cell& cell : c.cells) mod.at(0, cell.row, 0) = cell.cell;
    return mod;
}

class Effects : public testing::TestWithParam<EffectCase> {};

// Plays the case's module and compares one field over a run of ticks. PortamentoStopsOnItsTarget
// starts at tick 7 with four values, so 11 ticks are played and ticks 7 to 10 are read: 428 less
// 10 is 418, then 408, and the next step would pass the target, so the period holds at 404.
TEST_P(Effects, ChangeTheChannelTickByTick) {
    const EffectCase& c = GetParam();
    k2test::PlayOptions o;
    // Ends the run on the tick of the last expected value, so the loop below can read to the end
    // of the recording.
    o.ticks = c.firstTick + int(c.expected.size());
    auto r = k2test::play(effectModule(c), o);
    ASSERT_TRUE(r.loaded);
    std::vector<int> got;
    for (size_t t = size_t(c.firstTick); t < r.ticks.size(); ++t) got.push_back(c.field(r.ticks[t].channels[0]));
    // Comparing whole vectors checks the number of ticks as well as their values, and a failure
    // prints the full sequence, which shows the tick where it departs.
    EXPECT_EQ(got, c.expected);
}

// Rows at speed 6 begin on ticks 0, 6, 12, ...
INSTANTIATE_TEST_SUITE_P(
    Commands, Effects,
    testing::Values(
        // Notes.
        EffectCase{"NoteSnapsToTheLowerPitch", {{0, {1, 500, 0, 0}}}, 6, period, 0, {508}},
        EffectCase{"NoteTakesTheNewSamplesFinetune", {{0, {2, 500, 0, 0}}}, 6, period, 0, {513}},
        EffectCase{"NoteAboveTheTableIsTheLowestNote", {{0, {1, 1000, 0, 0}}}, 6, period, 0, {856}},
        EffectCase{"NoteBelowTheTableIsTheHighestNote", {{0, {1, 100, 0, 0}}}, 6, period, 0, {113}},
        EffectCase{"NoteStartsOnItsRowTick", {{0, {1, 428, 0, 0}}}, 6, trigger, 0, {2, 0, 0}},
        EffectCase{"SampleNumberAbove31NamesNone", {{0, {1, 428, 0xC, 10}}, {1, {0x25, 0, 0, 0}}}, 6, volume, 6, {10}},
        EffectCase{"SampleAloneResetsTheVolume", {{0, {1, 428, 0xC, 5}}, {1, {1, 0, 0, 0}}}, 6, volume, 6, {40}},
        EffectCase{"SampleAloneIsASwitch", {{0, {1, 428, 0xC, 5}}, {1, {1, 0, 0, 0}}}, 6, trigger, 6, {1}},
        EffectCase{"NoteWithPortamentoOnlySetsTheTarget", {{0, {1, 428, 0, 0}}, {1, {0, 214, 3, 0}}}, 6, target, 6, {214}},
        EffectCase{"NoteWithPortamentoDoesNotRestart", {{0, {1, 428, 0, 0}}, {1, {0, 214, 5, 0}}}, 6, trigger, 6, {0}},
        EffectCase{"NoteWithPortamentoKeepsThePeriod", {{0, {1, 428, 0, 0}}, {1, {1, 214, 3, 0}}}, 6, period, 6, {428}},
        // 0xy arpeggio: the row tick keeps the note's pitch, then n + x, n + y, n.
        EffectCase{"Arpeggio037On428", {{0, {1, 428, 0, 0x37}}}, 6, sent, 0, {428, 360, 285, 428, 360}},
        EffectCase{"ArpeggioAtANegativeFinetuneKeepsItsNote", {{0, {2, 428, 0, 0x37}}}, 6, sent, 0, {431, 363, 288, 431}},
        EffectCase{"ArpeggioAfterASlideTakesTheNoteBelowThePitch", {{0, {1, 428, 1, 0x03}}, {1, {0, 0, 0, 0x37}}}, 6, sent, 7,
                   {360, 285, 428}},
        EffectCase{"ArpeggioStopsAtTheTopNote", {{0, {1, 127, 0, 0x50}}}, 6, sent, 1, {113, 127, 127}},
        EffectCase{"ArpeggioRestartsOnEveryRow", {{0, {1, 428, 0, 0x37}}, {1, {0, 0, 0, 0x37}}}, 6, sent, 5, {285, 285, 360}},
        // 1xx, 2xx slides stop at the finetune row's limits.
        EffectCase{"SlideUp102StopsAt113", {{0, {1, 120, 1, 0x02}}}, 6, sent, 1, {118, 116, 114, 113, 113}},
        EffectCase{"SlideDownStopsAt856", {{0, {1, 808, 2, 0x20}}}, 6, period, 1, {840, 856, 856}},
        EffectCase{"SlideUpAtFinetuneMinus1StopsAt114", {{0, {2, 120, 1, 0x03}}}, 6, period, 1, {118, 115, 114}},
        EffectCase{"SlideUpFromNoNoteStopsAtTheLowest", {{0, {0, 0, 1, 0x05}}}, 6, period, 1, {113}},
        EffectCase{"SlideDownFromNoNoteHasNoLowerLimit", {{0, {0, 0, 2, 0x05}}}, 6, period, 1, {5, 10}},
        // 3xx tone portamento.
        EffectCase{"PortamentoStopsOnItsTarget", {{0, {1, 428, 0, 0}}, {1, {0, 404, 3, 0x0A}}}, 6, sent, 7, {418, 408, 404, 404}},
        EffectCase{"PortamentoDownwards", {{0, {1, 404, 0, 0}}, {1, {0, 428, 3, 0x10}}}, 6, sent, 7, {420, 428}},
        EffectCase{"Portamento300KeepsTheLastSpeed", {{0, {1, 428, 3, 0x20}}, {1, {0, 0, 3, 0x00}}}, 6, param, 6, {0x20}},
        EffectCase{"PortamentoWithoutATargetSlidesTowardsZero", {{0, {1, 0, 0xE, 0x11}}, {1, {0, 0, 3, 0x40}}}, 6, period, 6,
                   {113, 49, 0, 0}},
        EffectCase{"Portamento5xyUsesTheLast3xxSpeed",
                   {{0, {1, 428, 0, 0}}, {1, {0, 0, 3, 0x08}}, {2, {0, 300, 5, 0x00}}}, 6, period, 12, {428, 420, 412, 404}},
        // 4xy vibrato: the position advances before it is used; the first half lowers the period.
        EffectCase{"VibratoSteps", {{0, {1, 428, 4, 0x88}}}, 6, sent, 1, {417, 413, 417, 428, 439}},
        EffectCase{"VibratoLeavesThePeriod", {{0, {1, 428, 4, 0x88}}}, 6, period, 1, {428, 428}},
        EffectCase{"Vibrato408After448KeepsTheSpeed", {{0, {1, 428, 4, 0x44}}, {1, {0, 0, 4, 0x08}}}, 6, param, 6, {0x48}},
        EffectCase{"Vibrato400KeepsBoth", {{0, {1, 428, 4, 0x44}}, {1, {0, 0, 4, 0x00}}}, 6, param, 6, {0x44}},
        EffectCase{"NoEffectKeepsTheLastVibratoPitch", {{0, {1, 428, 4, 0x88}}, {1, {0, 0, 0, 0}}}, 6, sent, 5, {439, 439}},
        EffectCase{"Command8PutsThePlainPitchBack", {{0, {1, 428, 4, 0x88}}, {1, {0, 0, 8, 0}}}, 6, sent, 5, {439, 428}},
        EffectCase{"ANoteRestartsTheVibrato", {{0, {1, 428, 4, 0x88}}, {1, {0, 428, 4, 0}}}, 6, sent, 6, {428, 417}},
        // Volume slides.
        EffectCase{"A83RaisesBy8", {{0, {1, 428, 0xC, 20}}, {1, {0, 0, 0xA, 0x83}}}, 6, volume, 6, {20, 28, 36, 44, 52, 60, 60}},
        EffectCase{"A0yLowers", {{0, {1, 428, 0, 0}}, {1, {0, 0, 0xA, 0x0F}}}, 6, volume, 6, {40, 25, 10, 0, 0}},
        EffectCase{"ASlideStopsAt63", {{0, {1, 428, 0xC, 55}}, {1, {0, 0, 0xA, 0x50}}}, 6, volume, 7, {60, 63}},
        EffectCase{"S583RaisesBy5", {{0, {1, 428, 0xC, 20}}, {1, {0, 0, 5, 0x83}}}, 6, volume, 6, {20, 25, 30, 35}},
        EffectCase{"S6xyMovesByXMinusY", {{0, {1, 428, 0, 0}}, {1, {0, 0, 6, 0x14}}}, 6, volume, 6, {40, 37, 34}},
        EffectCase{"C40Is63", {{0, {1, 428, 0xC, 0x40}}}, 6, volume, 0, {63}},
        EffectCase{"CFFIs63", {{0, {1, 428, 0xC, 0xFF}}}, 6, volume, 0, {63}},
        EffectCase{"EAyOnTheRowTickOnly", {{0, {1, 428, 0xC, 20}}, {1, {0, 0, 0xE, 0xA5}}}, 6, volume, 6, {25, 25}},
        EffectCase{"EByStopsAt0", {{0, {1, 428, 0xC, 3}}, {1, {0, 0, 0xE, 0xB5}}}, 6, volume, 6, {0}},
        // 9xx sample offset.
        EffectCase{"SampleOffset", {{0, {1, 428, 9, 0x10}}}, 6, sampleOffset, 0, {0x1000}},
        EffectCase{"SampleOffset9FFStopsAtTheEnd", {{0, {1, 428, 9, 0xFF}}}, 6, sampleOffset, 0, {9999}},
        // E1y, E2y fine slides on the row tick.
        EffectCase{"E12On428", {{0, {1, 428, 0xE, 0x12}}}, 6, sent, 0, {426, 426}},
        EffectCase{"E2yStopsAtTheHighest", {{0, {1, 856, 0xE, 0x2F}}}, 6, period, 0, {856}},
        // E9y retrigger, ECy cut, EDy delay.
        EffectCase{"E93AtSpeed6", {{0, {1, 428, 0xE, 0x93}}}, 6, trigger, 1, {0, 0, 2, 0, 0}},
        EffectCase{"E93AtSpeed12", {{0, {1, 428, 0xE, 0x93}}}, 12, trigger, 1, {0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0}},
        EffectCase{"E90NeverActs", {{0, {1, 428, 0xE, 0x90}}}, 6, trigger, 1, {0, 0, 0, 0, 0}},
        EffectCase{"EC3CutsOnTick3", {{0, {1, 428, 0xE, 0xC3}}}, 6, sent, 1, {428, 428, 0, 0, 0}},
        EffectCase{"EC3KeepsTheVolume", {{0, {1, 428, 0xE, 0xC3}}}, 6, volume, 3, {40}},
        EffectCase{"ED2StartsOnTick2", {{0, {1, 428, 0xE, 0xD2}}}, 6, trigger, 0, {0, 0, 2, 0, 0, 0}},
        EffectCase{"ED2TakesItsPeriodThen", {{0, {1, 428, 0xE, 0xD2}}}, 6, period, 0, {0, 0, 428}},
        EffectCase{"ED0NeverStarts", {{0, {1, 428, 0xE, 0xD0}}}, 6, trigger, 0, {0, 0, 0, 0, 0, 0}},
        EffectCase{"ED7AtSpeed6NeverStarts", {{0, {1, 428, 0xE, 0xD7}}}, 6, trigger, 0, {0, 0, 0, 0, 0, 0}},
        EffectCase{"ED2WithAHeldSampleTakesItsVolumeAtOnce", {{0, {1, 428, 0xE, 0xD2}}}, 6, volume, 0, {40}},
        EffectCase{"ED2WithoutANoteRestartsTheLastOne", {{0, {1, 404, 0, 0}}, {1, {0, 0, 0xE, 0xD2}}}, 6, trigger, 6,
                   {0, 0, 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Measures the peak of the vibrato wave for three depths at speed 1, the slowest, so that the wave
// is sampled finely enough to hit its largest value. Depth 8 gives 15, the same peak as in
// VibratoSteps, where 428 falls to 413.
TEST(Vibrato, DepthsGiveTheirLargestDeviation) {
    struct Case {
        uint8_t param;
        int deviation;
    };
    for (Case c : {Case{0x18, 15}, Case{0x1F, 29}, Case{0x14, 7}}) {
        ModFile mod;
        mod.samples.push_back(k2test::sampleOf(k2test::squareWave(1000)));
        // The command stands on every row because vibrato moves only on rows that carry it. At the
        // default speed of 6, twelve rows last 72 ticks and so cover the 70 played.
        for (int row = 0; row < 12; ++row) mod.at(0, row, 0) = ModCell{0, 0, 4, c.param};
        // Replaces the first cell with one that also starts the note; the later rows have none,
        // since a new note would restart the wave.
        mod.at(0, 0, 0) = ModCell{1, 428, 4, c.param};
        k2test::PlayOptions o;
        // Long enough for both halves of the wave. At speed 8 the pitch is back at 428 after 4
        // steps, so at speed 1 half a wave takes 32. Leaving out the 12 row ticks, 58 steps
        // remain, past the second peak at step 48.
        o.ticks = 70;
        auto r = k2test::play(mod, o);
        int most = 0;
        // The absolute value takes in both halves of the wave, the first below 428 and the second
        // above it.
        for (const auto& t : r.ticks) most = std::max(most, std::abs(int(t.channels[0].frequency) - 428));
        EXPECT_EQ(most, c.deviation) << std::hex << int(c.param);
    }
}

// Rows 0, 1 and 2 start on ticks 0, 6 and 12: a note with sample 1, then sample 2 alone, then
// sample 2 alone once more. The 13 ticks played end on the row tick of row 2.
TEST(Rows, ASampleSwitchWithoutANoteKeepsThePeriodAndRemembersTheOldSample) {
    ModFile mod;
    mod.samples = {k2test::sampleOf(k2test::squareWave(1000), 0, 30), k2test::sampleOf(k2test::squareWave(500), 15, 50)};
    mod.at(0, 0, 0) = ModCell{1, 428, 0, 0};
    mod.at(0, 1, 0) = ModCell{2, 0, 0, 0};
    mod.at(0, 2, 0) = ModCell{2, 0, 0, 0};
    k2test::PlayOptions o;
    o.ticks = 13;
    auto r = k2test::play(mod, o);
    const Channel& switched = r.ticks[6].channels[0];
    EXPECT_EQ(switched.trigger, 1);
    EXPECT_EQ(switched.sampleNumber, 2);
    EXPECT_EQ(switched.previousSample, 1);
    // The sample's finetune is taken over below, but the sounding pitch is not looked up again: a
    // new note at 428 with finetune 15 would have given 431.
    EXPECT_EQ(switched.period, 428);
    EXPECT_EQ(switched.volume, 50);
    EXPECT_EQ(switched.finetuneRow, 15);
    EXPECT_EQ(switched.sampleEnd, 500);
    const Channel& again = r.ticks[12].channels[0];
    EXPECT_EQ(again.trigger, 1);
    // previousSample follows every sample number in a cell, even a repeated one, so it moves from
    // 1 to 2 although the sample stays the same.
    EXPECT_EQ(again.previousSample, 2) << "the same sample named again";
}

// Each of three channels starts a different sample on the same row, so a single tick shows all
// three volumes: 64 and 200 are brought down to 63, and 63 itself passes unchanged.
TEST(Rows, SampleVolumesFrom64AreTakenAs63) {
    ModFile mod;
    mod.samples = {k2test::sampleOf(k2test::squareWave(100), 0, 64), k2test::sampleOf(k2test::squareWave(100), 0, 200),
                   k2test::sampleOf(k2test::squareWave(100), 0, 63)};
    for (int ch = 0; ch < 3; ++ch) mod.at(0, 0, ch) = ModCell{uint8_t(ch + 1), 428, 0, 0};
    k2test::PlayOptions o;
    o.ticks = 1;
    auto r = k2test::play(mod, o);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(r.ticks[0].channels[size_t(ch)].volume, 63) << ch;
}

// A sample's length and loop, given in words, and what the channel makes of them in bytes.
struct LoopModeCase {
    const char* name;
    uint16_t words, loopStart, loopLength;  // in words
    // Mode 8 loops and mode 0 plays once. A looping voice ends at the loop's end or the sample's,
    // whichever comes first: start 10 and length 10 give 20 words, so 40 bytes, while start 10 and
    // length 100 pass a 50-word sample and end at 100.
    uint16_t voiceMode, sampleEnd;          // bytes
};

class LoopModes : public testing::TestWithParam<LoopModeCase> {};

// The choice hangs on the loop length: one word, the value in modules for no loop, plays the
// sample once to its full length, and two words already loop.
TEST_P(LoopModes, DecideHowTheVoicePlaysAndWhereItEnds) {
    const LoopModeCase& c = GetParam();
    ModFile mod;
    // squareWave counts bytes, hence the doubling; the loop fields set below stay in words.
    ModSample s = k2test::sampleOf(k2test::squareWave(size_t(c.words) * 2));
    s.loopStart = c.loopStart;
    s.loopLength = c.loopLength;
    mod.samples.push_back(s);
    mod.at(0, 0, 0) = ModCell{1, 428, 0, 0};
    k2test::PlayOptions o;
    // One tick is enough, because the note on row 0 settles both fields on its row tick.
    o.ticks = 1;
    auto r = k2test::play(mod, o);
    EXPECT_EQ(r.ticks[0].channels[0].voiceMode, c.voiceMode);
    EXPECT_EQ(r.ticks[0].channels[0].sampleEnd, c.sampleEnd);
}

INSTANTIATE_TEST_SUITE_P(Samples, LoopModes,
                         testing::Values(LoopModeCase{"LoopOfTwoBytesPlaysOnce", 100, 0, 1, 0, 200},
                                         LoopModeCase{"LoopOfFourBytesLoops", 100, 0, 2, 8, 4},
                                         LoopModeCase{"LoopEndingEarlyEndsThere", 100, 10, 10, 8, 40},
                                         LoopModeCase{"LoopPastTheEndEndsAtTheLength", 50, 10, 100, 8, 100},
                                         LoopModeCase{"EmptySample", 0, 0, 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
