// Small modules written here, one for each effect and sequencing command,
// played by this player and by libxmp. Each may differ from libxmp only in the
// ways its case names (besides libxmp's own ways of reporting), and must show
// the difference it is about.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <set>

#include "player/tables.h"
#include "tests/support/mod_writer.h"
#include "tests/xmp/compare.h"

namespace {

using k2test::ModCell;
using k2test::ModFile;
using xmpcmp::Rule;

// Four samples: 1 a looping square at volume 40, 2 the same at finetune +3,
// 3 a one-shot of 3000 bytes at volume 30 with finetune -1, 4 a short
// one-shot of 400 bytes at volume 50; 5 has no data.
ModFile base() {
    // Fixtures start from their own copy of this module, so a change to samples, signature or
    // orders stays within one case.
    ModFile m;
    k2test::ModSample loop = k2test::sampleOf(k2test::squareWave(2000, 40), 0, 40);
    loop.loopStart = 0;
    loop.loopLength = 1000;
    // Copied after the loop is set, so that samples 1 and 2 differ in finetune alone.
    k2test::ModSample tuned = loop;
    tuned.finetune = 3;
    m.samples = {loop, tuned, k2test::sampleOf(k2test::squareWave(3000, 24), 15, 30),
                 k2test::sampleOf(k2test::squareWave(400, 16), 0, 50), k2test::sampleOf({}, 0, 20)};
    m.at(0, 0, 0) = ModCell{};
    return m;
}

// An entry replaces the whole cell, so a note and its effect belong in one entry. endAfter writes
// its break into channel 3 in the same way, and the fixtures that use it leave that channel empty.
void rows(ModFile& m, int channel, std::initializer_list<std::pair<int, ModCell>> cells, int pattern = 0) {
    for (const auto& [row, cell] : cells) m.at(pattern, row, channel) = cell;
}

// Ends the pattern after `rows` rows, so that each fixture is short.
void endAfter(ModFile& m, int rowCount, int pattern = 0) { m.at(pattern, rowCount - 1, 3) = ModCell{0, 0, 0xD, 0x00}; }

// A rule in `shown` has to be in `allowed` or kReporting as well: otherwise the case fails both
// when the difference occurs and when it does not.
struct Fixture {
    const char* name;
    std::function<ModFile()> build;
    std::set<Rule> allowed;  // besides libxmp's own ways of reporting
    std::set<Rule> shown;    // differences the module must show
};

// kSoundingPeriod is also a matter of reporting, but it stays out of this set: a case has to name
// it, so a stray arpeggio or vibrato elsewhere still fails.
const std::set<Rule> kReporting = {xmpcmp::kPeriodFormula, xmpcmp::kSilentVoice, xmpcmp::kInstrumentBase};

class Fixtures : public testing::TestWithParam<Fixture> {};

// Both players read one file and the comparison parses the same bytes, so all three work from the
// same module. Preparation uses ASSERT, since nothing after it makes sense without it; the
// verdicts use EXPECT, so that one run reports them all.
TEST_P(Fixtures, DifferFromLibxmpOnlyAsThisPlayerMeansTo) {
    const Fixture& f = GetParam();
    ModFile mod = f.build();
    // The process number and the case name keep tests that run in parallel from overwriting each
    // other's file.
    std::string path = testing::TempDir() + "k2xmp_" + std::to_string(getpid()) + "_" + f.name + ".mod";
    ASSERT_TRUE(k2test::writeFile(path, mod.bytes()));
    xmpcmp::Module m;
    std::string error;
    ASSERT_TRUE(m.parse(mod.bytes(), error)) << error;
    std::vector<xmpcmp::Frame> ours, theirs;
    ASSERT_TRUE(xmpcmp::traceFrames(path, ours, error)) << error;
    ASSERT_TRUE(xmpcmp::libxmpFrames(path, theirs, error)) << error;
    std::remove(path.c_str());
    xmpcmp::Result r = xmpcmp::compare(m, ours, theirs);
    std::string summary = r.summary();
    EXPECT_EQ(r.unexplainedCount, 0u) << summary;
    // Two traces of next to nothing would agree and prove nothing. The shortest case has three
    // rows, which is 18 ticks at a MOD's starting speed of 6.
    EXPECT_GT(r.compared, 10u) << summary;
    for (int k = 0; k < xmpcmp::kRuleCount; ++k) {
        Rule rule = Rule(k);
        if (r.rules[size_t(k)] && !kReporting.count(rule) && !f.allowed.count(rule))
            ADD_FAILURE() << "differs by " << xmpcmp::ruleInfo(rule).name << ", which this case does not allow\n" << summary;
    }
    // Without this check a case would go on passing after an edit to its module, or to a player,
    // had made the difference vanish.
    for (Rule rule : f.shown) EXPECT_GT(r.rules[rule], 0u) << "does not show " << xmpcmp::ruleInfo(rule).name << "\n" << summary;
}

// Covers both ends of the note range, 856 and 113, a sample without data, and a note without a
// sample number. By row 7 of channel 1 sample 4 has run out: its 400 bytes last about 46 ms at
// period 404, while two rows take 240 ms.
ModFile notes() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0, 0}}, {2, {2, 428, 0, 0}}, {4, {3, 508, 0, 0}}, {6, {1, 113, 0, 0}}, {8, {2, 856, 0, 0}}});
    rows(m, 1, {{1, {3, 214, 0, 0}}, {3, {4, 320, 0, 0}}, {5, {0, 404, 0, 0}}, {7, {1, 0, 0, 0}}});
    rows(m, 2, {{0, {5, 428, 0, 0}}, {4, {4, 170, 0, 0}}});
    endAfter(m, 12);
    return m;
}

// 500 lies between the notes 508 and 480 and becomes 508 here; 274 lies between 285 and 269 and
// becomes 285. 1000 and 100 lie outside the range, beyond 856 and 113.
ModFile periodsBetweenNotes() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 500, 0, 0}}, {2, {1, 274, 0, 0}}, {4, {3, 1000, 0, 0}}, {6, {1, 100, 0, 0}}});
    endAfter(m, 8);
    return m;
}

// The digits are semitones above the note. The highest notes reached still lie within the three
// octaves: 214 plus 5 and 320 plus 12 both come to 160 before finetune. Row 3 has no effect, so
// the period must be back at its base there.
ModFile arpeggio() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0, 0x37}}, {1, {0, 0, 0, 0x47}}, {2, {0, 0, 0, 0xF0}}, {3, {0, 0, 0, 0}}, {4, {2, 320, 0, 0x0C}}});
    rows(m, 1, {{0, {3, 214, 0, 0x35}}, {2, {0, 0, 0, 0x35}}});
    endAfter(m, 8);
    return m;
}

// At speed 6 a slide acts on five ticks of a row. Channel 0 goes from 428 to 388, then by 64 a
// tick into the limit of 113, stays there, and comes down to 353. Channel 1 runs into 856; the
// fine slides act once a row, so E14 gives 852 and E2F stops at 856 again.
ModFile slides() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 1, 0x08}}, {1, {0, 0, 1, 0x40}}, {2, {0, 0, 1, 0x40}}, {3, {0, 0, 2, 0x30}}});
    rows(m, 1, {{0, {1, 808, 2, 0x10}}, {1, {0, 0, 2, 0x10}}, {3, {0, 0, 0xE, 0x14}}, {4, {0, 0, 0xE, 0x2F}}});
    endAfter(m, 8);
    return m;
}

// Both channels pass their limit by the second step of the slide, with or without finetune: 120
// less 4 a tick, and 808 plus 32 a tick. No rule is allowed, so a limit taken from the finetuned
// table would fail the case.
ModFile slidesAtFinetuneLimits() {
    ModFile m = base();
    // Finetune +3 ends at 111 and 838, where ProTracker stops at 113 and 856.
    rows(m, 0, {{0, {2, 120, 1, 0x04}}, {1, {0, 0, 1, 0x04}}, {2, {0, 0, 1, 0x04}}});
    rows(m, 1, {{0, {3, 808, 2, 0x20}}, {1, {0, 0, 2, 0x20}}});
    endAfter(m, 6);
    return m;
}

// Row 1 sets the target 320 and the speed 8. A parameter of 0 keeps the speed, so the period goes
// 388, 348 and then stops at 320 instead of passing to 308. Command 5 keeps the speed too, because
// its parameter is a volume slide: towards 453 it gives 360 and 400, and 64 a tick on row 6
// reaches the target at once.
ModFile tonePortamento() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0, 0}}, {1, {0, 320, 3, 0x08}}, {2, {0, 0, 3, 0x00}}, {3, {0, 0, 3, 0}}, {4, {0, 453, 5, 0x02}},
                {5, {0, 0, 5, 0x30}}, {6, {0, 0, 3, 0x40}}});
    rows(m, 1, {{0, {3, 214, 0, 0}}, {1, {0, 226, 3, 0x01}}, {3, {0, 202, 3, 0x02}}});
    endAfter(m, 9);
    return m;
}

// Here the period goes from 388 at the end of row 1 to 408 and back to 428, the note of row 0,
// although that note had no portamento command.
ModFile portamentoToTheLastNote() {
    ModFile m = base();
    // A plain note, a slide away from it, then a portamento without a note.
    rows(m, 0, {{0, {1, 428, 0, 0}}, {1, {0, 0, 1, 0x08}}, {2, {0, 0, 3, 0x04}}, {3, {0, 0, 3, 0x04}}});
    endAfter(m, 5);
    return m;
}

// A digit of 0 keeps the earlier speed or depth, and command 6 keeps both while its parameter
// slides the volume. Row 5 ends the vibrato, so the reported periods meet again; command 8 on row
// 6 must change nothing.
ModFile vibrato() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 4, 0x48}}, {1, {0, 0, 4, 0x00}}, {2, {0, 0, 4, 0x8F}}, {3, {0, 0, 6, 0x10}}, {4, {0, 0, 4, 0x03}},
                {5, {0, 0, 0, 0}}, {6, {0, 0, 8, 0}}});
    rows(m, 1, {{0, {3, 214, 4, 0xF4}}, {1, {0, 0, 6, 0x02}}});
    endAfter(m, 8);
    return m;
}

// Row 4 sets 64, which is 63 here; the slide of 2 on five ticks then leads to 53 here and 54 in
// libxmp, so the difference lasts beyond the row. A42 on row 8 has both digits set, and since
// kSlideBothNibbles is not allowed, both players must treat it alike.
ModFile volume() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0xC, 0x20}}, {1, {0, 0, 0xA, 0x30}}, {2, {0, 0, 0xA, 0x05}}, {3, {0, 0, 0xA, 0xF0}}, {4, {0, 0, 0xC, 0x40}},
                {5, {0, 0, 0xA, 0x02}}, {6, {0, 0, 0xE, 0xA3}}, {7, {0, 0, 0xE, 0xB9}}, {8, {0, 0, 0xA, 0x42}},
                {9, {0, 0, 0xC, 0x00}}});
    rows(m, 1, {{0, {4, 320, 0xC, 0x10}}, {1, {0, 0, 5, 0x20}}, {2, {0, 0, 6, 0x03}}});
    endAfter(m, 11);
    return m;
}

// Here 5 with 42 adds 4 - 2 on each of five ticks, from 32 to 42, and 6 with 31 goes on to 52. If
// the upper digit alone counted, row 1 would already end at 52.
ModFile bothNibbles() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0xC, 0x20}}, {1, {0, 0, 5, 0x42}}, {2, {0, 0, 6, 0x31}}});
    endAfter(m, 4);
    return m;
}

// The parameter counts 256 bytes: 04 is 1024 and 08 is 2048, both inside the 3000 bytes of sample
// 3. Row 4 gives an offset without a note. The sample position is not a compared field, so an
// offset can show only through what is reported, such as a voice falling silent.
ModFile sampleOffset() {
    ModFile m = base();
    rows(m, 0, {{0, {3, 428, 9, 0x04}}, {2, {3, 428, 9, 0x08}}, {4, {0, 0, 9, 0x02}}});
    rows(m, 1, {{0, {1, 214, 9, 0x02}}});
    endAfter(m, 6);
    return m;
}

// E93 strikes the note again on tick 3, E92 on ticks 2 and 4, and E91 on every tick.
ModFile retrigger() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0xE, 0x93}}, {1, {0, 0, 0xE, 0x92}}, {2, {3, 320, 0xE, 0x91}}});
    endAfter(m, 4);
    return m;
}

// After the cut on tick 2 the volume stays at 40 here. Row 2 starts a new note, so that the cut
// without a note on row 3 has a sounding voice to stop.
ModFile noteCut() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0xE, 0xC2}}, {2, {1, 428, 0, 0}}, {3, {0, 0, 0xE, 0xC4}}});
    endAfter(m, 5);
    return m;
}

// With ticks 0 to 5 in a row, D2 and D4 play late and D7 never comes due. D0 asks for no delay,
// and here that note does not play.
ModFile noteDelay() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0xE, 0xD2}}, {1, {3, 320, 0xE, 0xD4}}, {2, {0, 404, 0xE, 0xD7}}, {4, {1, 214, 0xE, 0xD0}}});
    endAfter(m, 6);
    return m;
}

// The slide on row 0 takes the period from 428 to 408, so the channel has left its note before
// tick 2 of row 1 restarts it.
ModFile noteDelayWithoutNote() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 1, 0x04}}, {1, {0, 0, 0xE, 0xD2}}});
    endAfter(m, 3);
    return m;
}

// EE2 makes row 0 last three times as long, 18 ticks. Here the slide also runs on the ticks where
// the repeats begin, and the extra steps stay in the volume on later rows.
ModFile patternDelay() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0xA, 0x01}}, {2, {0, 0, 0xA, 0x10}}});
    rows(m, 1, {{0, {0, 0, 0xE, 0xE2}}, {2, {0, 0, 0xE, 0xE1}}});
    endAfter(m, 5);
    return m;
}

// Row 1 asks for one extra round in channel 1 and three in channel 2. Channel 1 wins here, so the
// row lasts 12 ticks; the note on row 3 shows whether the two traces line up again.
ModFile patternDelayInSeveralChannels() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0, 0}}, {3, {3, 320, 0, 0}}});
    rows(m, 1, {{1, {0, 0, 0xE, 0xE1}}});
    rows(m, 2, {{1, {0, 0, 0xE, 0xE3}}});
    endAfter(m, 5);
    return m;
}

// F with a parameter below 20 hex sets the speed, from 20 on the tempo, so 0x20 and 0xFF are the
// lowest and highest tempo. Rows 0 to 7 take 3 ticks each and row 8 takes one.
ModFile speedAndTempo() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0xF, 0x03}}, {2, {0, 0, 0xF, 0x20}}, {4, {0, 0, 0xF, 0xFF}}, {6, {0, 0, 0xF, 0x7D}}, {8, {0, 0, 0xF, 0x01}}});
    rows(m, 1, {{9, {0, 0, 0xF, 0x00}}});
    endAfter(m, 12);
    return m;
}

// The digits after D are read as decimal: D10 leads to row 10 of order 1, and row 12 jumps to
// order 3. On row 56 there, B01 picks the order and D4F the row, 4 * 10 + 15 = 55. Row 57 of order
// 1 jumps to order 0 and closes the loop, so pattern 2 is never played.
ModFile breaksAndJumps() {
    ModFile m = base();
    m.songLength = 4;
    m.restart = 127;
    m.orders = {0, 1, 2, 3};
    rows(m, 0, {{0, {1, 428, 0, 0}}, {2, {0, 0, 0xD, 0x10}}}, 0);
    rows(m, 0, {{10, {1, 320, 0, 0}}, {12, {0, 0, 0xB, 0x03}}}, 1);
    rows(m, 0, {{55, {1, 214, 0, 0}}, {56, {0, 0, 0xB, 0x01}}}, 3);
    rows(m, 1, {{56, {0, 0, 0xD, 0x4F}}}, 3);
    rows(m, 0, {{55, {3, 404, 0, 0}}, {57, {0, 0, 0xB, 0x00}}}, 1);
    m.at(2, 0, 0) = ModCell{};
    return m;
}

// 0x40 names order 64 in a song of two orders. No rule is allowed, so both players have to go on
// from the same place.
ModFile jumpBeyondTheSong() {
    ModFile m = base();
    m.songLength = 2;
    m.orders = {0, 1};
    rows(m, 0, {{0, {1, 428, 0, 0}}, {1, {0, 0, 0xD, 0x00}}}, 0);
    rows(m, 0, {{0, {3, 320, 0, 0}}, {2, {0, 0, 0xB, 0x40}}}, 1);
    return m;
}

// The later notes carry no sample number, so they show which sample each player remembers.
ModFile sampleWithoutNote() {
    ModFile m = base();
    // A channel that never played names a sample; another names one with a
    // portamento note.
    rows(m, 0, {{0, {3, 0, 0, 0}}, {2, {0, 320, 0, 0}}});
    rows(m, 1, {{0, {1, 428, 0, 0}}, {1, {3, 320, 3, 0x04}}, {3, {0, 214, 0, 0}}});
    endAfter(m, 5);
    return m;
}

// The volume stays at 40 here. Row 1 repeats the tremolo with its earlier values, and row 2 ends
// it.
ModFile tremolo() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 7, 0x48}}, {1, {0, 0, 7, 0x00}}, {2, {0, 0, 0, 0}}});
    endAfter(m, 4);
    return m;
}

// Row 2 plays a note without a sample number, where a finetune set by E54 would still hold; row 3
// names the sample again.
ModFile finetuneCommand() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0xE, 0x54}}, {2, {0, 320, 0, 0}}, {3, {1, 428, 0, 0}}});
    endAfter(m, 5);
    return m;
}

// A player that obeys E62 plays rows 1 to 3 three times, so the slide on row 2 takes 428 to 398,
// while a single pass here ends at 418. The new note on row 4 brings the periods together again.
ModFile patternLoop() {
    ModFile m = base();
    rows(m, 0, {{0, {1, 428, 0, 0}}, {1, {0, 0, 0xE, 0x60}}, {2, {0, 0, 1, 0x02}}, {3, {0, 0, 0xE, 0x62}}, {4, {3, 320, 0, 0}}});
    endAfter(m, 6);
    return m;
}

// Each channel starts one row after the one before, so a mix-up of channels shows. The table index
// reaches 12 + 2 * 7 = 26, within its 36 notes.
ModFile moreChannels(const char* signature, int channels) {
    ModFile m = base();
    m.signature = signature;
    m.channels = channels;
    for (int ch = 0; ch < channels; ++ch) {
        m.at(0, ch, ch) = ModCell{uint8_t(1 + ch % 4), kestel::periodTable[0][size_t(12 + 2 * ch)], uint8_t(ch % 2 ? 0xA : 0),
                                  uint8_t(ch % 2 ? 0x02 : 0)};
        m.at(0, 8 + ch, ch) = ModCell{0, 0, 1, 0x02};
    }
    // Written after the loop: with 8 channels this is also the cell of the last channel's slide,
    // and the break has to win.
    m.at(0, 15, channels - 1) = ModCell{0, 0, 0xD, 0x00};
    return m;
}

ModFile fifteenSamples() {
    ModFile m = base();
    m.signature = "";
    // A loop length of 1 is how a MOD marks a sample without a loop, so it stays as it is; 1000
    // becomes 2000.
    for (auto& s : m.samples) s.loopLength = s.loopLength > 1 ? uint16_t(s.loopLength * 2) : s.loopLength;
    rows(m, 0, {{0, {1, 428, 0, 0}}, {2, {3, 320, 0xC, 0x10}}, {4, {4, 214, 0xA, 0x02}}});
    endAfter(m, 6);
    return m;
}

using namespace xmpcmp;

// The first set of a case is what it allows, the second what it must show; two empty sets leave
// only kReporting. The names become test names and parts of file names, so they must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Commands, Fixtures,
    testing::Values(Fixture{"Notes", notes, {}, {}},
                    Fixture{"PeriodsBetweenNotes", periodsBetweenNotes, {kOffTablePeriod}, {kOffTablePeriod}},
                    Fixture{"Arpeggio", arpeggio, {kSoundingPeriod}, {kSoundingPeriod}},
                    Fixture{"Slides", slides, {}, {}},
                    Fixture{"SlidesAtFinetuneLimits", slidesAtFinetuneLimits, {}, {}},
                    Fixture{"TonePortamento", tonePortamento, {}, {}},
                    Fixture{"PortamentoToTheLastNote", portamentoToTheLastNote, {kPortamentoTarget}, {kPortamentoTarget}},
                    Fixture{"Vibrato", vibrato, {kSoundingPeriod}, {kSoundingPeriod}},
                    Fixture{"Volume", volume, {kVolume64}, {kVolume64}},
                    Fixture{"BothNibbles", bothNibbles, {kSlideBothNibbles}, {kSlideBothNibbles}},
                    Fixture{"SampleOffset", sampleOffset, {}, {}},
                    Fixture{"Retrigger", retrigger, {}, {}},
                    Fixture{"NoteCut", noteCut, {kNoteCut}, {kNoteCut}},
                    Fixture{"NoteDelay", noteDelay, {kNoteDelay}, {kNoteDelay}},
                    Fixture{"NoteDelayWithoutNote", noteDelayWithoutNote, {kDelayWithoutNote}, {kDelayWithoutNote}},
                    Fixture{"PatternDelay", patternDelay, {kPatternDelay}, {kPatternDelay}},
                    Fixture{"PatternDelayInSeveralChannels", patternDelayInSeveralChannels, {kPatternDelay}, {kPatternDelay}},
                    Fixture{"SpeedAndTempo", speedAndTempo, {}, {}},
                    Fixture{"BreaksAndJumps", breaksAndJumps, {}, {}},
                    Fixture{"JumpBeyondTheSong", jumpBeyondTheSong, {}, {}},
                    Fixture{"SampleWithoutNote", sampleWithoutNote, {kSampleWithoutNote}, {kSampleWithoutNote}},
                    Fixture{"Tremolo", tremolo, {kTremolo}, {kTremolo}},
                    Fixture{"FinetuneCommand", finetuneCommand, {kFinetuneCommand}, {kFinetuneCommand}},
                    Fixture{"PatternLoop", patternLoop, {kPatternLoop}, {kPatternLoop}},
                    Fixture{"SixChannels", [] { return moreChannels("6CHN", 6); }, {}, {}},
                    Fixture{"EightChannels", [] { return moreChannels("8CHN", 8); }, {}, {}},
                    Fixture{"FifteenSamples", fifteenSamples, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
