// The two card passes, as the emulated card sees them: which registers each
// voice gets on the fourth and fifth interrupts after a tick, in what order
// and with what values.
#include <gtest/gtest.h>

#include "tests/player/rig.h"

namespace {

using k2test::ModCell;
using k2test::ModFile;
using k2test::PlayOptions;

struct Write {
    uint8_t reg;
    uint16_t value;
    bool operator==(const Write& o) const { return reg == o.reg && value == o.value; }
};

std::ostream& operator<<(std::ostream& os, const Write& w) {
    return os << "{" << std::hex << int(w.reg) << "=" << w.value << std::dec << "}";
}

// Voice v's writes in the ramp-down (4) or update (5) interrupt after tick t.
std::vector<Write> voiceWrites(const k2test::PlayResult& r, size_t tick, int after, uint8_t voice) {
    std::vector<Write> out;
    // The order of the log is kept, so comparing the result also checks the order in which the
    // registers were written.
    for (const auto& w : r.inInterrupt(r.tickInterrupt(tick) + uint64_t(after)))
        if (w.voice == voice) out.push_back({w.reg, w.value});
    return out;
}

// The card takes an address as two words: the upper bits in the first register, the low 7 bits
// shifted to the top of the next one. 2001 gives 2001 >> 7 = 15 and 81 << 9 = 0xA200.
std::vector<Write> address(uint8_t first, uint32_t a) {
    return {{first, uint16_t(a >> 7)}, {uint8_t(first + 1), uint16_t((a & 0x7F) << 9)}};
}

std::vector<Write> join(std::initializer_list<std::vector<Write>> parts) {
    std::vector<Write> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Samples: 1 is 2000 bytes at volume 50 (a one-shot), 2 is 800 bytes looping
// from byte 100 for 600, at volume 40.
ModFile twoSamples() {
    ModFile mod;
    mod.samples.push_back(k2test::sampleOf(k2test::squareWave(2000), 0, 50));
    k2test::ModSample looped = k2test::sampleOf(k2test::squareWave(800), 0, 40);
    // Module loops count in words: 50 is byte 100, and 300 more words end the loop at byte 700,
    // the end the tests expect for sample 2.
    looped.loopStart = 50;
    looped.loopLength = 300;
    mod.samples.push_back(looped);
    return mod;
}
// Sample 1 lies at card address 0 with 2000 bytes, and one more byte separates it from sample 2.
constexpr uint32_t kStart2 = 2001;

k2test::PlayResult run(const ModFile& mod, int ticks, std::optional<uint16_t> master = {}) {
    PlayOptions o;
    o.ticks = ticks;
    o.masterVolume = master;
    return k2test::play(mod, o);
}

struct LevelCase {
    const char* name;
    uint8_t from, to;
    std::vector<Write> writes;
};

class Levels : public testing::TestWithParam<LevelCase> {};

// Row 1 begins on tick 6, at six ticks a row, so seven ticks are enough to see its change; the
// update comes five interrupts later.
TEST_P(Levels, SmallStepsAreWrittenAndLargeOnesRamped) {
    const LevelCase& c = GetParam();
    ModFile mod = twoSamples();
    mod.at(0, 0, 0) = ModCell{1, 428, 0xC, c.from};
    mod.at(0, 1, 0) = ModCell{0, 0, 0xC, c.to};
    auto r = run(mod, 7);
    EXPECT_TRUE(voiceWrites(r, 6, 4, 0).empty()) << "no ramp-down for a volume change";
    std::vector<Write> want = c.writes;
    // The frequency is sent after the volume even when the pitch has not changed; the rig's table
    // makes it equal to the period.
    want.push_back({0x01, 428});
    EXPECT_EQ(voiceWrites(r, 6, 5, 0), want);
}

// A ramp names its lower level in 0x07 and its upper one in 0x08; bit 6 of 0x0D gives the
// direction. So 40 to 45 and 45 to 40 differ in the last value only. The 3 in front stops a ramp
// still under way, and a step of 0 or 1 goes straight to 0x09.
INSTANTIATE_TEST_SUITE_P(
    Volumes, Levels,
    testing::Values(LevelCase{"From40To41IsWritten", 40, 41, {{0x0D, 3}, {0x09, 0xE5C0}}},
                    LevelCase{"From40To45RampsUp", 40, 45, {{0x0D, 3}, {0x07, 0xE550}, {0x08, 0xE790}, {0x0D, 0x00}}},
                    LevelCase{"From45To40RampsDown", 45, 40, {{0x0D, 3}, {0x07, 0xE550}, {0x08, 0xE790}, {0x0D, 0x40}}},
                    LevelCase{"UnchangedIsWrittenAgain", 40, 40, {{0x0D, 3}, {0x09, 0xE550}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MasterCase {
    uint16_t master;
    uint16_t word;
};

class MasterVolume : public testing::TestWithParam<MasterCase> {};

TEST_P(MasterVolume, ScalesTheLevelOfEveryVoice) {
    ModFile mod = twoSamples();
    mod.at(0, 0, 0) = ModCell{1, 428, 0xC, 63};
    // The drop to 1 makes row 2 a rise, for which register 0x08 holds the level that the ramp ends
    // on.
    mod.at(0, 1, 0) = ModCell{0, 0, 0xC, 1};
    mod.at(0, 2, 0) = ModCell{0, 0, 0xC, 63};
    auto r = run(mod, 13, GetParam().master);
    // Row 2 comes back from volume 1 to 63.
    auto writes = voiceWrites(r, 12, 5, 0);
    ASSERT_GE(writes.size(), 2u);
    // Either register can carry the target: at master 0 both volumes give the same level, which is
    // written to 0x09 without a ramp.
    uint16_t top = 0;
    for (const Write& w : writes)
        if (w.reg == 0x08 || w.reg == 0x09) top = w.value;
    EXPECT_EQ(top, GetParam().word);
}

// At master 64 volume 63 stays level 63, at master 32 it is 31.5 and rounds up to level 32, and
// master 0 gives the floor.
INSTANTIATE_TEST_SUITE_P(Volumes, MasterVolume,
                         testing::Values(MasterCase{64, 0xEF80}, MasterCase{32, 0xE1A0}, MasterCase{0, 0xA650}),
                         [](const auto& info) { return "Master" + std::to_string(info.param.master); });

struct IndexCase {
    uint8_t volume;
    uint16_t master;
    uint16_t word;
};

class LevelIndex : public testing::TestWithParam<IndexCase> {};

// Half a step is added before the division: 40 times 48 plus 32 is 1952, and 1952 / 64 gives level
// 30.
TEST_P(LevelIndex, IsVolumeTimesMasterOver64WithHalvesRoundedUp) {
    const IndexCase& c = GetParam();
    ModFile mod = twoSamples();
    mod.at(0, 0, 0) = ModCell{1, 428, 0xC, c.volume};
    auto r = run(mod, 1, c.master);
    uint16_t level = 0;
    for (const Write& w : voiceWrites(r, 0, 5, 0))
        if (w.reg == 0x08 || w.reg == 0x09) level = w.value;
    EXPECT_EQ(level, c.word);
}

// A product of 32 is index 1, 31 is index 0; 63 at full master is the top.
INSTANTIATE_TEST_SUITE_P(Volumes, LevelIndex,
                         testing::Values(IndexCase{1, 32, 0xA8D0}, IndexCase{32, 1, 0xA8D0}, IndexCase{31, 1, 0xA650},
                                         IndexCase{63, 64, 0xEF80}, IndexCase{63, 0, 0xA650}, IndexCase{40, 48, 0xE0C0}));

TEST(Voices, ANewNoteRampsDownThenStartsWithTheOthers) {
    ModFile mod = twoSamples();
    mod.at(0, 0, 0) = ModCell{1, 428, 0, 0};
    mod.at(0, 1, 0) = ModCell{2, 404, 0, 0};
    // A second voice starts on the same row, so the order check at the end spans more than one
    // voice.
    mod.at(0, 1, 1) = ModCell{1, 320, 0, 0};
    auto r = run(mod, 7);
    // Fourth interrupt: the old note (volume 50) falls to the floor.
    EXPECT_EQ(voiceWrites(r, 6, 4, 0), (std::vector<Write>{{0x0D, 3}, {0x07, 0xA650}, {0x08, 0xE9D0}, {0x0D, 0x40}}));
    // Fifth: stopped, placed, given the new sample's end and loop, ramped up
    // from the floor, tuned; then started with the other voices.
    std::vector<Write> want = join({{{0x00, 3}},
                                    address(0x0A, kStart2),
                                    address(0x04, kStart2 + 700),
                                    address(0x02, kStart2 + 100),
                                    {{0x00, 3}, {0x0D, 3}, {0x07, 0xA650}, {0x08, 0xE550}, {0x0D, 0x00}, {0x01, 404}, {0x00, 8}}});
    // In 0x00, 3 stops the voice and 8 starts it with looping on; sample 2 loops, while a one-shot
    // starts with 0.
    EXPECT_EQ(voiceWrites(r, 6, 5, 0), want);
    // The starts come after every voice has its frequency.
    auto all = r.inInterrupt(r.tickInterrupt(6) + 5);
    size_t lastFrequency = 0, firstStart = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].reg == 0x01) lastFrequency = i;
        if (all[i].reg == 0x00 && all[i].value != 3) firstStart = std::min(firstStart, i);
    }
    EXPECT_LT(lastFrequency, firstStart);
}

TEST(Voices, TheSameSampleAgainKeepsItsEndAndLoop) {
    ModFile mod = twoSamples();
    mod.at(0, 0, 0) = ModCell{1, 428, 0, 0};
    mod.at(0, 1, 0) = ModCell{1, 428, 0, 0};
    auto r = run(mod, 7);
    // No writes to 0x02 to 0x05: the card still holds them from the first note, and only the
    // position goes back to 0.
    std::vector<Write> want = join({{{0x00, 3}}, address(0x0A, 0), {{0x0D, 3}, {0x07, 0xA650}, {0x08, 0xE9D0}, {0x0D, 0x00}, {0x01, 428}, {0x00, 0}}});
    EXPECT_EQ(voiceWrites(r, 6, 5, 0), want);
    // The first note had them written.
    auto first = voiceWrites(r, 0, 5, 0);
    EXPECT_NE(std::find(first.begin(), first.end(), Write{0x04, uint16_t(2000 >> 7)}), first.end());
}

TEST(Voices, ASampleOffsetAloneMovesThePlayingVoice) {
    ModFile mod = twoSamples();
    mod.at(0, 0, 0) = ModCell{1, 428, 0, 0};
    // Effect 9 counts in blocks of 256 bytes: 3 is byte 0x300.
    mod.at(0, 1, 0) = ModCell{0, 0, 9, 0x03};
    auto r = run(mod, 7);
    EXPECT_EQ(voiceWrites(r, 6, 4, 0), (std::vector<Write>{{0x0D, 3}, {0x07, 0xA650}, {0x08, 0xE9D0}, {0x0D, 0x40}}));
    std::vector<Write> want = join({address(0x0A, 0x300), {{0x0D, 3}, {0x07, 0xA650}, {0x08, 0xE9D0}, {0x0D, 0x00}, {0x01, 428}}});
    EXPECT_EQ(voiceWrites(r, 6, 5, 0), want) << "no stop, no start: the voice plays on from there";
}

TEST(Voices, ASampleOffsetWithTheSameSampleAndNoNoteOnlySetsTheVolume) {
    ModFile mod = twoSamples();
    mod.at(0, 0, 0) = ModCell{1, 428, 0xC, 20};
    // Naming the sample brings back its own volume of 50, hence the ramp from 20 (0xD7E0) to
    // 0xE9D0; the position registers stay untouched.
    mod.at(0, 1, 0) = ModCell{1, 0, 9, 0x03};
    auto r = run(mod, 7);
    EXPECT_TRUE(voiceWrites(r, 6, 4, 0).empty());
    EXPECT_EQ(voiceWrites(r, 6, 5, 0), (std::vector<Write>{{0x0D, 3}, {0x07, 0xD7E0}, {0x08, 0xE9D0}, {0x0D, 0x00}, {0x01, 428}}));
}

struct SwitchCase {
    const char* name;
    uint8_t offset;     // 9xx with the first note; that period does not move the voice here
    uint8_t newSample;
    uint8_t switchOffset;  // 9xx with the switch, or 0
    uint32_t at;        // where the voice goes on, from the new sample's start
};

class SampleSwitch : public testing::TestWithParam<SwitchCase> {};

// The channel names another sample without a note, so the voice keeps its distance from the sample
// start: byte 1024 of sample 3 becomes byte 1024 of sample 1. Sample 2 ends at byte 700, so there
// it is held to 699.
TEST_P(SampleSwitch, GoesOnAtTheSamePlaceInTheNewSample) {
    const SwitchCase& c = GetParam();
    ModFile mod = twoSamples();
    mod.samples.push_back(k2test::sampleOf(k2test::squareWave(4000), 0, 30));
    mod.at(0, 0, 0) = ModCell{3, 428, 9, c.offset};
    mod.at(0, 1, 0) = ModCell{c.newSample, 0, uint8_t(c.switchOffset ? 9 : 0), c.switchOffset};
    PlayOptions o;
    o.ticks = 7;
    // Period 428 leaves the voice where the offset put it.
    o.beforeLoad = [](kestel::Presentation& p, machine::Machine&) { p.gus.frequencyTable[428] = 0; };
    auto r = k2test::play(mod, o);
    uint32_t start = r.module.sampleTable.cardStart[c.newSample - 1];
    auto writes = voiceWrites(r, 6, 5, 0);
    auto pos = address(0x0A, start + c.at);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], pos[0]);
    EXPECT_EQ(writes[1], pos[1]);
    uint16_t mode = c.newSample == 2 ? 8 : 0;
    // Behind the two position writes come two for the end, two for the loop start and one for the
    // mode.
    std::vector<Write> tail(writes.begin() + 2, writes.begin() + 7);
    std::vector<Write> want = join({address(0x04, start + r.ticks[6].channels[0].sampleEnd),
                                    address(0x02, start + r.ticks[6].channels[0].loopStart), {{0x00, mode}}});
    EXPECT_EQ(tail, want);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleSwitch,
                         testing::Values(SwitchCase{"SamePlace", 0x04, 1, 0, 1024},
                                         SwitchCase{"PastTheNewEndStopsAtItsLastByte", 0x04, 2, 0, 699},
                                         SwitchCase{"AnOffsetOnTheSameRowWins", 0x04, 1, 0x02, 512}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Voices, ASampleSwitchInAChannelThatNamedNoneStartsTheSampleFromItsBeginning) {
    // 2 starts 512 bytes in, at card address 2513; 0 leaves the command out and starts at 2001.
    for (uint8_t offset : {uint8_t(0), uint8_t(2)}) {
        ModFile mod = twoSamples();
        mod.at(0, 0, 0) = ModCell{2, 0, uint8_t(offset ? 9 : 0), offset};
        auto r = run(mod, 1);
        auto writes = voiceWrites(r, 0, 5, 0);
        std::vector<Write> want =
            join({address(0x0A, kStart2 + offset * 256u), address(0x04, kStart2 + 700), address(0x02, kStart2 + 100), {{0x00, 8}}});
        // Volume and frequency follow these writes, so only the front is compared, and the length
        // has to be checked before the iterators are moved that far.
        ASSERT_GE(writes.size(), want.size());
        EXPECT_EQ(std::vector<Write>(writes.begin(), writes.begin() + std::ptrdiff_t(want.size())), want) << int(offset);
    }
}

TEST(Voices, ACutVoiceKeepsItsVolumeAndStopsMoving) {
    ModFile mod = twoSamples();
    // EC2 cuts the note on tick 2: the level stays at 50 (0xE9D0) and the frequency goes to 0.
    mod.at(0, 0, 0) = ModCell{1, 428, 0xE, 0xC2};
    PlayOptions o;
    o.ticks = 5;
    o.identityFrequencies = false;
    auto r = k2test::play(mod, o);
    const auto& v = r.machine->gus()->voice(0);
    EXPECT_EQ(v.frequency, 0);
    auto writes = voiceWrites(r, 2, 5, 0);
    EXPECT_EQ(writes, (std::vector<Write>{{0x0D, 3}, {0x09, 0xE9D0}, {0x01, 0}}));
}

TEST(Voices, AFadeOfTheMasterVolumeShowsAtTheNextUpdate) {
    ModFile mod = twoSamples();
    mod.at(0, 0, 0) = ModCell{1, 428, 0xC, 63};
    PlayOptions o;
    o.ticks = 4;
    // Set in afterLoad, right before the start, so that the delay counts from about the moment the
    // player begins.
    o.afterLoad = [](kestel::Presentation& p, machine::Machine& m) {
        // Half-way between the second and third tick.
        m.callAt(m.now() + machine::secondsToTicks(0.052), [&p] { p.player.masterVolume = 32; });
    };
    auto r = k2test::play(mod, o);
    // The tick before the change still sends level 63, 0xEF80; at master 32 the same volume rounds
    // to level 32, 0xE1A0.
    EXPECT_EQ(voiceWrites(r, 1, 5, 0), (std::vector<Write>{{0x0D, 3}, {0x09, 0xEF80}, {0x01, 428}}));
    // Old and new level both follow the master volume: one step, written directly.
    EXPECT_EQ(voiceWrites(r, 2, 5, 0), (std::vector<Write>{{0x0D, 3}, {0x09, 0xE1A0}, {0x01, 428}}));
}

}  // namespace
