// The loader on a real machine: layouts and signatures, pan positions, samples
// in card memory, the pattern store, and what it does with broken files.
#include <gtest/gtest.h>

#include "startup/services.h"
#include "tests/player/rig.h"

namespace {

using k2test::ModCell;
using k2test::ModFile;
using k2test::ModSample;
using k2test::PlayOptions;

// Sets start to false and leaves the other options at their defaults. Tests that need a hook, a
// file offset or a smaller card change the returned copy before they play.
PlayOptions loadOnly() {
    PlayOptions o;
    o.start = false;
    return o;
}

// The pan value the loader wrote to each voice, in voice order.
std::vector<int> pans(const k2test::PlayResult& r) {
    std::vector<int> out;
    for (const k2test::CardWrite& w : r.loadWrites)
        if (w.reg == 0x0C) {
            // The place in the result doubles as the voice number, so the writes must come as
            // voice 0, 1, 2 and so on. A write out of turn fails here but is still collected, and
            // the caller's comparison then shows the whole list.
            EXPECT_EQ(w.voice, out.size()) << "voices are panned in order";
            out.push_back(w.value);
        }
    return out;
}

// One signature with what the loader must make of it. An empty signature asks for the layout of 15
// samples, which has none in its header.
struct SignatureCase {
    const char* signature;
    int channels;
    // 1 or 0, compared directly with the module's own flag.
    int thirtyOne;
    // One entry per channel on the card's pan scale, where 0 is full left and 15 full right. {0,
    // 15, 15, 0} puts channels 0 and 3 left, 1 and 2 right.
    std::vector<int> pan;
};

class Signatures : public testing::TestWithParam<SignatureCase> {};

// Loads a small module once per signature. The order list 1, 0, 1 makes the highest pattern number
// differ from both the song length and the last index, so a pattern count taken from either of
// those would give a wrong store size.
TEST_P(Signatures, SelectLayoutChannelsAndPan) {
    const SignatureCase& c = GetParam();
    ModFile mod;
    mod.signature = c.signature;
    mod.channels = c.channels;
    mod.songLength = 3;
    mod.orders[0] = 1;
    mod.orders[1] = 0;
    mod.orders[2] = 1;
    ModSample s;
    s.data = k2test::rampBytes(100);
    mod.samples.push_back(s);
    auto r = k2test::play(mod, loadOnly());
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.module.loadStatus, 0);
    EXPECT_EQ(r.module.channelCount, c.channels);
    EXPECT_EQ(r.module.thirtyOneSamples, c.thirtyOne);
    EXPECT_EQ(r.module.songLength, 3);
    EXPECT_EQ(r.module.orderList[0], 1);
    EXPECT_EQ(r.module.orderList[2], 1);
    // The highest order entry is 1, so there are two patterns. Each has 64 rows of 4 bytes per
    // channel, 256 bytes a channel: 2048 bytes in all for four channels, 4096 for eight.
    EXPECT_EQ(r.module.patternStoreBytes, 2u * 256u * uint32_t(c.channels));
    EXPECT_EQ(pans(r), c.pan);
    // The sample data follows the patterns in either layout.
    EXPECT_EQ(r.machine->gus()->dram(0), 1);
    // The ramp runs from 1 to 100. Checking both ends shows that the read began at the right file
    // position and reached the last byte; a wrong header or pattern size would shift the values.
    EXPECT_EQ(r.machine->gus()->dram(99), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Signatures,
    testing::Values(SignatureCase{"M.K.", 4, 1, {0, 15, 15, 0}}, SignatureCase{"FLT4", 4, 1, {0, 15, 15, 0}},
                    SignatureCase{"6CHN", 6, 1, {0, 0, 15, 15, 15, 0}},
                    SignatureCase{"8CHN", 8, 1, {0, 15, 0, 15, 0, 15, 0, 15}},
                    SignatureCase{"OCTA", 8, 1, {0, 15, 0, 15, 0, 15, 0, 15}},
                    SignatureCase{"", 4, 0, {0, 15, 15, 0}}),
    [](const auto& info) {
        // The text becomes part of a test name, which googletest allows neither to be empty nor to
        // contain a dot, so these two signatures get names of their own.
        std::string s = info.param.signature;
        return s.empty() ? std::string("None") : s == "M.K." ? std::string("MK") : s;
    });

TEST(Loader, AnUnknownSignatureIsReadAsFifteenSamples) {
    // "M.K!" is not in the table: the header is the first 600 bytes and the
    // patterns start right after it, where the 31-sample records would be.
    ModFile mod;
    mod.signature = "";
    mod.samples.push_back(k2test::sampleOf(k2test::rampBytes(64)));
    std::vector<uint8_t> bytes = mod.bytes();
    std::vector<uint8_t> mk = {'M', '.', 'K', '!'};
    ASSERT_GT(bytes.size(), 1084u);
    // In the 15-sample layout offset 1080 is pattern data: 1080 - 600 = 480 bytes in, the first
    // cell of row 30. The four letters overwrite that cell and leave the records and the sample
    // untouched.
    std::copy(mk.begin(), mk.end(), bytes.begin() + 1080);
    auto r = k2test::playBytes(bytes, loadOnly());
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.module.thirtyOneSamples, 0);
    EXPECT_EQ(r.module.channelCount, 4);
    EXPECT_EQ(r.module.sampleTable.sampleLength[0], 64);
}

// A loop as the sample record gives it, and the loop in bytes that the loader must store. The
// record's unit depends on the layout: bytes with 15 samples, words with 31.
struct LoopCase {
    const char* name;
    bool fifteen;
    uint16_t words;         // sample length word
    uint16_t loopStart;     // as in the record
    uint16_t loopLength;
    uint16_t wantStart;     // bytes
    uint16_t wantLength;
};

class Loops : public testing::TestWithParam<LoopCase> {};

TEST_P(Loops, AreTakenInTheLayoutsUnitsAndCutToTheSample) {
    const LoopCase& c = GetParam();
    ModFile mod;
    if (c.fifteen) mod.signature = "";
    ModSample s;
    // The length counts words in both layouts, so 200 words make 400 bytes of data even where the
    // loop is given in bytes.
    s.data = k2test::rampBytes(size_t(c.words) * 2);
    s.loopStart = c.loopStart;
    s.loopLength = c.loopLength;
    mod.samples.push_back(s);
    auto r = k2test::play(mod, loadOnly());
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.module.sampleTable.loopStart[0], c.wantStart);
    EXPECT_EQ(r.module.sampleTable.loopLength[0], c.wantLength);
}

// A loop that starts inside the sample is shortened to end with it: 125 words are 250 bytes, so
// start 100 and length 200 become 100 and 150. A start at or past the end drops the loop, and both
// fields become 0. 40000 words are 80000 bytes, more than a 16-bit field holds, and must come out
// as no loop too.
INSTANTIATE_TEST_SUITE_P(
    Samples, Loops,
    testing::Values(LoopCase{"FifteenSamplesCountBytes", true, 200, 64, 32, 64, 32},
                    LoopCase{"ThirtyOneSamplesCountWords", false, 200, 64, 32, 128, 64},
                    LoopCase{"PastTheEndIsCut", true, 125, 100, 200, 100, 150},
                    LoopCase{"PastTheEndInWordsIsCut", false, 125, 50, 100, 100, 150},
                    LoopCase{"StartAtTheEndIsNoLoop", false, 125, 125, 10, 0, 0},
                    LoopCase{"StartBeyondTheEndIsNoLoop", false, 125, 4000, 2, 0, 0},
                    LoopCase{"StartBeyondSixteenBitsIsNoLoop", false, 125, 40000, 40000, 0, 0},
                    LoopCase{"OnEmptySampleIsNoLoop", false, 0, 0, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Mixes empty, tiny and normal samples to check two positions that advance separately: the place
// in the file, which moves by the full stated length, and the place on the card, which moves by
// the bytes kept plus one guard byte.
TEST(Loader, SamplesLieBackToBackWithAGuardByte) {
    ModFile mod;
    std::vector<uint16_t> words = {3, 0, 1, 2, 5, 50};
    for (size_t i = 0; i < words.size(); ++i) {
        ModSample s;
        // Each ramp starts at its own multiple of 16: sample 0 at 16, sample 4 at 80, sample 5 at
        // 96. If the 2 and 4 bytes of the tiny samples were not skipped in the file, sample 4
        // would start with the wrong value.
        s.data = k2test::rampBytes(size_t(words[i]) * 2, uint8_t(16 * (i + 1)));
        s.finetune = uint8_t(i);
        s.volume = uint8_t(10 + i);
        mod.samples.push_back(s);
    }
    auto r = k2test::play(mod, loadOnly());
    ASSERT_TRUE(r.loaded);
    const auto& t = r.module.sampleTable;
    // Length words 0, 1 and 2 take no card memory; 1 and 2 still skip their data.
    std::vector<uint32_t> start = {0, 0, 0, 0, 7, 18};
    // With the guard byte, 6 bytes at 0 put the next start at 7, and 10 bytes at 7 put the one
    // after at 18. The three samples without card memory keep start 0 and length 0.
    std::vector<uint16_t> length = {6, 0, 0, 0, 10, 100};
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.cardStart[i], start[i]);
        EXPECT_EQ(t.sampleLength[i], length[i]);
        EXPECT_EQ(t.finetune[i], i);
        EXPECT_EQ(t.sampleVolume[i], 10 + i);
    }
    const machine::Gf1& card = *r.machine->gus();
    // The samples that occupy card memory; the others have no bytes there to compare.
    for (size_t i : {size_t(0), size_t(4), size_t(5)}) {
        uint8_t first = uint8_t(16 * (i + 1));
        for (uint32_t b = 0; b < length[i]; ++b) ASSERT_EQ(card.dram(start[i] + b), uint8_t(first + b)) << i << " " << b;
        // The guard byte repeats the last one.
        EXPECT_EQ(card.dram(start[i] + length[i]), uint8_t(first + length[i] - 1));
    }
    // The next free address is kept as two 16-bit halves and joined here. The last sample starts
    // at 18 and takes 100 bytes and its guard, which gives 119.
    EXPECT_EQ(uint32_t(r.module.nextCardAddressLow) | uint32_t(r.module.nextCardAddressHigh) << 16, 119u);
    // The samples past the sixth record are empty.
    EXPECT_EQ(t.sampleLength[6], 0);
}

TEST(Loader, AFinetuneByteAboveFifteenUsesItsLowFourBits) {
    ModFile mod;
    mod.samples.push_back(k2test::sampleOf(k2test::rampBytes(20), 0x1F));
    mod.samples.push_back(k2test::sampleOf(k2test::rampBytes(20), 0xF8));
    auto r = k2test::play(mod, loadOnly());
    ASSERT_TRUE(r.loaded);
    // 0x1F is 31, and its low four bits are 15. Below, 0xF8 keeps 8.
    EXPECT_EQ(r.module.sampleTable.finetune[0], 15);
    EXPECT_EQ(r.module.sampleTable.finetune[1], 8);
}

// Checks the largest length that fits a 16-bit byte count: 32767 words, or 65534 bytes. The file
// holds 70000 bytes for this sample, so the loader must pass over the other 4466 to find the next
// one.
TEST(Loader, ALengthWordAboveThirtyTwoKIsCutAndTheRestSkipped) {
    ModFile mod;
    ModSample big;
    big.data = k2test::rampBytes(70000, 3);
    big.lengthWords = 35000;
    big.loopStart = 32000;
    big.loopLength = 2000;
    mod.samples.push_back(big);
    mod.samples.push_back(k2test::sampleOf(k2test::rampBytes(40, 200)));
    auto r = k2test::play(mod, loadOnly());
    ASSERT_TRUE(r.loaded);
    const auto& t = r.module.sampleTable;
    EXPECT_EQ(t.sampleLength[0], 65534);
    EXPECT_EQ(t.loopStart[0], 64000);
    // The loop starts at 32000 words, byte 64000, and asks for 4000 bytes. It is cut against the
    // shortened sample, not the length in the file: 65534 - 64000 = 1534.
    EXPECT_EQ(t.loopLength[0], 1534);
    const machine::Gf1& card = *r.machine->gus();
    EXPECT_EQ(card.dram(65533), uint8_t(3 + 65533));
    // The kept bytes fill 0 to 65533 and the guard is at 65534. The second sample therefore starts
    // at 65535 and runs across the 64 KB line, which needs the upper half of the card address from
    // its second byte on.
    EXPECT_EQ(t.cardStart[1], 65535u);
    // The second sample is read from its own place in the file.
    for (uint32_t b = 0; b < 40; ++b) ASSERT_EQ(card.dram(65535 + b), uint8_t(200 + b));
}

// Each large sample takes 60001 bytes with its guard, so four end at 240004 of the card's 262144.
// The fifth would need to reach 300005. The sixth would end at 240105, but once a sample has not
// fitted the later ones stay silent as well.
TEST(Loader, SamplesThatDoNotFitTheCardStaySilentAndNothingWraps) {
    PlayOptions o = loadOnly();
    o.machine.gus.memoryBytes = 256 * 1024;
    ModFile mod;
    for (int i = 0; i < 5; ++i) mod.samples.push_back(k2test::sampleOf(k2test::rampBytes(60000, uint8_t(i * 40 + 1))));
    mod.samples.push_back(k2test::sampleOf(k2test::rampBytes(100, 7)));
    auto r = k2test::play(mod, o);
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.module.cardMemoryBytes, 256u * 1024u);
    const auto& t = r.module.sampleTable;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.sampleLength[size_t(i)], 60000) << i;
    // The fifth would run past 256 KB; the small sixth would fit but comes after it.
    EXPECT_EQ(t.sampleLength[4], 0);
    EXPECT_EQ(t.cardStart[4], 0u);
    EXPECT_EQ(t.sampleLength[5], 0);
    // If addresses wrapped at 256 KB, the fifth sample would come round to 0 after 22140 bytes and
    // leave 29 there instead of the first sample's 1.
    EXPECT_EQ(r.machine->gus()->dram(0), 1) << "the first sample is intact";
}

// The parameter is the card's memory in KB, and the loader must report the same amount in bytes.
class CardMemory : public testing::TestWithParam<uint32_t> {};

TEST_P(CardMemory, IsMeasuredInWholeBanks) {
    PlayOptions o = loadOnly();
    o.machine.gus.memoryBytes = GetParam() * 1024;
    auto r = k2test::play(k2test::oneSampleModule(), o);
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.module.cardMemoryBytes, GetParam() * 1024);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CardMemory, testing::Values(256u, 512u, 768u, 1024u));

// The store must cover the highest number in the whole list of 128 entries, not just in the part
// that is played. Here the ten played entries reach pattern 9, but entry 60 names pattern 12, so
// 13 patterns must be read.
TEST(Loader, ThePatternCountTakesTheUnplayedTailOfTheOrderList) {
    ModFile mod;
    mod.songLength = 10;
    for (int i = 0; i < 10; ++i) mod.orders[size_t(i)] = uint8_t(i);
    mod.orders[60] = 12;
    // Marks row 5, channel 1 of each pattern with the pattern's own number as the command's
    // parameter. Below it is found at n * 1024, plus 5 rows of 16 bytes, plus 4 for the channel,
    // plus 3 for the last byte of the cell.
    for (int n = 0; n < 13; ++n) mod.at(n, 5, 1) = ModCell{0, 428, 0xC, uint8_t(n)};
    mod.samples.push_back(k2test::sampleOf(k2test::rampBytes(10, 50)));
    auto r = k2test::play(mod, loadOnly());
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.module.patternStoreBytes, 13u * 1024u);
    for (int n = 0; n < 13; ++n) EXPECT_EQ(r.patternStore[size_t(n * 1024 + 5 * 16 + 4 + 3)], n);
    // The sample comes after 13 patterns in the file. Had the loader counted 10, it would have
    // taken pattern data for the sample.
    EXPECT_EQ(r.machine->gus()->dram(0), 50);
}

class PatternPieces : public testing::TestWithParam<int> {};

TEST_P(PatternPieces, EveryByteArrivesAcrossTheSixtyFourKBoundaries) {
    // Eight channels: 2048 bytes a pattern, 32 of them exactly 64 KB.
    int patterns = GetParam();
    ModFile mod;
    mod.signature = "8CHN";
    mod.channels = 8;
    mod.songLength = 1;
    // Entry 127 is far outside the song of one entry, yet it sets the number of patterns that are
    // stored.
    mod.orders[127] = uint8_t(patterns - 1);
    // The sample number tells the pattern and the period, row * 8 + channel, tells the cell within
    // it. A 64 KB piece that was repeated, swapped or dropped would therefore not match the file.
    for (int n = 0; n < patterns; ++n)
        for (int row = 0; row < 64; ++row)
            for (int ch = 0; ch < 8; ++ch) mod.at(n, row, ch) = ModCell{uint8_t(n), uint16_t(row * 8 + ch), 0, uint8_t(n + row)};
    mod.samples.push_back(k2test::sampleOf(k2test::rampBytes(30, 90)));
    std::vector<uint8_t> file = mod.bytes();
    auto r = k2test::play(mod, loadOnly());
    ASSERT_TRUE(r.loaded);
    // Stops the test when the size is wrong, because the comparison below reads as many bytes from
    // the file as the store holds.
    ASSERT_EQ(r.patternStore.size(), size_t(patterns) * 2048);
    EXPECT_TRUE(std::equal(r.patternStore.begin(), r.patternStore.end(), file.begin() + 1084));
    EXPECT_EQ(r.machine->gus()->dram(0), 90) << "the samples follow the patterns";
}

// 32 patterns fill 64 KB and 64 fill 128 KB. The counts on either side test a last piece that is
// short, exact or just begun; 128 is the largest count, 256 KB.
INSTANTIATE_TEST_SUITE_P(Sizes, PatternPieces, testing::Values(1, 31, 32, 33, 64, 65, 128));

struct RefusalCase {
    const char* name;
    uint8_t songLength;
    int entry;       // where the bad order-list entry goes, or -1
    uint8_t value;
};

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, AreNotPlayableAndTakeNoMemory) {
    const RefusalCase& c = GetParam();
    ModFile mod = k2test::oneSampleModule();
    mod.songLength = c.songLength;
    // Entry -1 leaves the order list as it was, for the case where the song length itself is what
    // is refused.
    if (c.entry >= 0) mod.orders[size_t(c.entry)] = c.value;
    std::vector<uint8_t> bytes = mod.bytes();
    PlayOptions o = loadOnly();
    size_t before = 0, after = 0;
    // Counts the DOS blocks just before and just after the load, so that a block taken and kept on
    // the way to the refusal shows as a difference.
    o.beforeLoad = [&](kestel::Presentation&, machine::Machine& m) { before = k2test::blocksOwned(m); };
    o.afterLoad = [&](kestel::Presentation&, machine::Machine& m) { after = k2test::blocksOwned(m); };
    auto r = k2test::playBytes(bytes, o);
    EXPECT_EQ(after, before) << "no block is kept";
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.module.loadStatus, 2);
    EXPECT_EQ(r.module.patternStore, 0);
    // A refused module still resets the volume to 64 and pans the four voices. This differs from a
    // file that does not open, which leaves both alone.
    EXPECT_EQ(r.player.masterVolume, 64);
    EXPECT_EQ(pans(r), (std::vector<int>{0, 15, 15, 0}));
    EXPECT_EQ(r.machine->gus()->dram(0), 0) << "no sample was read";
}

// 127 is the highest pattern number accepted, and an entry that is not played counts as well: 255
// in the last place refuses a song of length 1. A song length of 129 is more than the list's 128
// entries.
INSTANTIATE_TEST_SUITE_P(Modules, Refusals,
                         testing::Values(RefusalCase{"OrderEntry128", 1, 0, 128},
                                         RefusalCase{"OrderEntry255InTheTail", 1, 127, 255},
                                         RefusalCase{"SongLength129", 129, -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The upper limit of both checks at once: the whole order list is played and the highest allowed
// pattern is named, so 128 patterns of 1024 bytes are stored.
TEST(Loader, ASongLengthOf128IsPlayable) {
    ModFile mod = k2test::oneSampleModule();
    mod.songLength = 128;
    mod.orders[127] = 127;
    auto r = k2test::play(mod, loadOnly());
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(r.module.patternStoreBytes, 128u * 1024u);
}

TEST(Loader, AFileThatDoesNotOpenChangesNothing) {
    PlayOptions o = loadOnly();
    o.beforeLoad = [](kestel::Presentation& p, machine::Machine&) {
        // A mark that differs from the 64 which a load sets once the file is open, so the check
        // below can tell whether the volume was touched.
        p.player.masterVolume = 17;
        // The name the program asks for is not on the drive.
        p.at(p.layout.ownFileName)[0] = 'X';
    };
    auto r = k2test::play(k2test::oneSampleModule(), o);
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.module.loadStatus, 1);
    EXPECT_EQ(r.player.masterVolume, 17);
    EXPECT_TRUE(r.loadWrites.empty()) << "the card is untouched";
    EXPECT_EQ(r.module.patternStore, 0);
}

TEST(Loader, ReadsFromTheModulesOffsetInTheFile) {
    PlayOptions o = loadOnly();
    // More than 16 bits can hold, so a seek that used just the low half of the offset would land
    // elsewhere in the file.
    o.fileOffset = 180602;
    ModFile mod = k2test::oneSampleModule(40);
    mod.samples[0].data = k2test::rampBytes(40, 9);
    mod.signature = "";  // the 15-sample layout seeks back to the offset, not to 0
    auto r = k2test::play(mod, o);
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.module.thirtyOneSamples, 0);
    EXPECT_EQ(r.module.sampleTable.sampleLength[0], 40);
    EXPECT_EQ(r.machine->gus()->dram(0), 9);
}

// Fills free memory before the load. Without it, memory that the loader forgot to clear could hold
// zeros already and pass for bytes that were set to zero.
void dirtyMemory(kestel::Presentation&, machine::Machine& m) { k2test::dirtyFreeMemory(m); }

struct TruncationCase {
    const char* name;
    size_t keep;  // bytes of the module file kept
};

class Truncated : public testing::TestWithParam<TruncationCase> {};

// Cuts a module of two patterns and two samples at different places and compares each loaded byte
// with the full file: up to the cut it must match, from there on it must be 0. A short file is no
// refusal, so the load still succeeds.
TEST_P(Truncated, MissingBytesAreZerosAndWhatIsThereStillLoads) {
    ModFile mod;
    mod.songLength = 2;
    mod.orders[1] = 1;
    mod.at(0, 0, 0) = ModCell{1, 428, 0, 0};
    mod.at(1, 63, 3) = ModCell{1, 428, 0xC, 0x20};
    mod.samples.push_back(k2test::sampleOf(k2test::rampBytes(1000, 1)));
    mod.samples.push_back(k2test::sampleOf(k2test::rampBytes(1000, 2)));
    std::vector<uint8_t> bytes = mod.bytes();
    size_t keep = GetParam().keep;
    bytes.resize(keep);
    PlayOptions o = loadOnly();
    o.beforeLoad = dirtyMemory;
    auto r = k2test::playBytes(bytes, o);
    ASSERT_TRUE(r.loaded);
    // Whatever was in the file arrived; the rest is zeros, nowhere 0x77.
    std::vector<uint8_t> full = mod.bytes();
    size_t patternsEnd = 1084 + 2048;
    for (size_t i = 0; i < r.patternStore.size(); ++i) {
        size_t at = 1084 + i;
        ASSERT_EQ(r.patternStore[i], at < keep ? full[at] : 0) << i;
    }
    const machine::Gf1& card = *r.machine->gus();
    // Two samples of 1000 bytes, each with a guard byte, take 2002 bytes of card memory, and the
    // second starts at 1001.
    for (uint32_t b = 0; b < 2002; ++b) {
        size_t sample = b < 1001 ? 0 : 1;
        uint32_t inSample = b - uint32_t(sample) * 1001;
        if (inSample == 1000) continue;  // the guard bytes
        // Turns a card address back into a file position. Address 1501 is byte 500 of the second
        // sample, at 3132 + 1000 + 500 = 4632; with the cut in the second sample, that is the
        // first missing byte and must be 0.
        size_t at = patternsEnd + sample * 1000 + inSample;
        ASSERT_EQ(card.dram(b), at < keep ? full[at] : 0) << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Truncated,
                         testing::Values(TruncationCase{"InTheSecondSample", 1084 + 2048 + 1500},
                                         TruncationCase{"InTheFirstSample", 1084 + 2048 + 10},
                                         TruncationCase{"InThePatterns", 1084 + 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, AFileShorterThanTheHeaderIsAFifteenSampleModuleOfZeros) {
    std::vector<uint8_t> bytes(700, 0);
    // Behind the 20 bytes of title and 15 records of 30 bytes. The file ends before offset 1080,
    // so there is no signature to find and the 15-sample layout applies.
    bytes[470] = 1;  // song length
    PlayOptions o = loadOnly();
    o.beforeLoad = dirtyMemory;
    auto r = k2test::playBytes(bytes, o);
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.module.thirtyOneSamples, 0);
    EXPECT_EQ(r.module.songLength, 1);
    ASSERT_EQ(r.patternStore.size(), 1024u);
    // The file has 100 bytes after its 600-byte header. The other 924 bytes of the pattern must
    // have been cleared by the loader, since free memory was filled beforehand.
    EXPECT_EQ(std::count(r.patternStore.begin(), r.patternStore.end(), 0), 1024);
}

struct MemoryShortCase {
    const char* name;
    int leaveFree;  // paragraphs DOS has left when the load begins, over the pattern store's
};

class NoMemory : public testing::TestWithParam<MemoryShortCase> {};

// Leaves DOS with one paragraph too few, first for the pattern store and then for the staging
// buffer. In the second case the store has already been allocated and must be given back.
TEST_P(NoMemory, IsStatusThreeAndGivesEveryBlockBack) {
    ModFile mod;
    mod.signature = "8CHN";
    mod.channels = 8;
    mod.orders[0] = 39;  // 40 patterns of 2048 bytes: 5120 paragraphs
    mod.samples.push_back(k2test::sampleOf(k2test::rampBytes(100)));
    const int patternParagraphs = 5120;
    PlayOptions o = loadOnly();
    size_t before = 0, after = 0;
    o.beforeLoad = [&](kestel::Presentation& p, machine::Machine& m) {
        // A block of someone else's takes all but what the case leaves free.
        uint16_t segment = 0;
        // The extra 1 is the paragraph that DOS puts before the block taken here. What remains is
        // 5120 + leaveFree: 5119 for the first case, and 9216 for the second, where the store and
        // its own paragraph leave 4095.
        int take = int(m.dos().largestFree()) - (patternParagraphs + GetParam().leaveFree) - 1;
        ASSERT_GT(take, 0);
        ASSERT_TRUE(kestel::services::allocateBlock(p.pc, uint16_t(take), segment));
        // Counted after the foreign block is taken, so that the difference covers the loader's
        // blocks alone.
        before = k2test::blocksOwned(m);
    };
    o.afterLoad = [&](kestel::Presentation&, machine::Machine& m) { after = k2test::blocksOwned(m); };
    auto r = k2test::play(mod, o);
    EXPECT_EQ(after, before) << "no block is kept";
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.module.loadStatus, 3);
    EXPECT_EQ(r.module.patternStore, 0);
    // The header has been read before memory runs out, so its fields are filled in although the
    // load fails.
    EXPECT_EQ(r.module.songLength, 1);
    EXPECT_EQ(r.module.channelCount, 8);
    EXPECT_EQ(r.player.masterVolume, 64);
    EXPECT_EQ(pans(r).size(), 8u);
    EXPECT_EQ(r.machine->gus()->dram(0), 0) << "no sample was read";
}

// Each block costs one paragraph of DOS's own besides its size; the staging
// buffer wants 4096.
INSTANTIATE_TEST_SUITE_P(Blocks, NoMemory,
                         testing::Values(MemoryShortCase{"ForThePatternStore", -1},
                                         MemoryShortCase{"ForTheStagingBuffer", 1 + 4095}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, LoadsWithJustEnoughMemory) {
    ModFile mod;
    mod.signature = "8CHN";
    mod.channels = 8;
    mod.orders[0] = 39;
    mod.samples.push_back(k2test::sampleOf(k2test::rampBytes(100)));
    PlayOptions o = loadOnly();
    o.beforeLoad = [&](kestel::Presentation& p, machine::Machine& m) {
        uint16_t segment = 0;
        // Leaves 5120 paragraphs for the store, 1 for the second block's own and 4096 for the
        // staging buffer, one more than the failing case above. Together the two tests fix the
        // exact need.
        int take = int(m.dos().largestFree()) - (5120 + 1 + 4096) - 1;
        ASSERT_TRUE(kestel::services::allocateBlock(p.pc, uint16_t(take), segment));
    };
    auto r = k2test::play(mod, o);
    EXPECT_TRUE(r.loaded);
}

TEST(Loader, KeepsOnlyThePatternStoreWhichFreeModuleGivesBack) {
    PlayOptions o = loadOnly();
    size_t before = 0, loaded = 0, freed = 0;
    o.beforeLoad = [&](kestel::Presentation&, machine::Machine& m) { before = k2test::blocksOwned(m); };
    o.afterLoad = [&](kestel::Presentation& p, machine::Machine& m) {
        loaded = k2test::blocksOwned(m);
        // Freed inside the hook, while the machine is still at hand, so the block count can be
        // taken on both sides of the call.
        kestel::freeModule(p);
        freed = k2test::blocksOwned(m);
    };
    auto r = k2test::play(k2test::oneSampleModule(), o);
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(loaded, before + 1) << "the pattern store; the staging buffer is gone";
    EXPECT_EQ(freed, before);
}

}  // namespace
