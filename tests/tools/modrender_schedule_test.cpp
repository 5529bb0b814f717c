// Several modules at once: the guess at each one's length that puts the long
// ones first, the plan made of the guesses, and the files and messages that
// stay those of one module at a time whatever the plan.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "host/module/module_check.h"
#include "tests/support/mod_writer.h"
#include "tests/support/modrender_run.h"
#include "tools/modrender/schedule.h"
#include "tools/modrender/settings.h"

namespace {

using k2test::ModCell;
using k2test::ModFile;

// A note on the first row, so that the song sounds; the rest as each case sets it.
ModFile song(int patterns) {
    ModFile m;
    k2test::ModSample s = k2test::sampleOf(k2test::squareWave(1000, 40), 0, 40);
    s.loopLength = 500;
    m.samples.push_back(s);
    m.songLength = uint8_t(patterns);
    for (int p = 0; p < patterns; ++p) {
        m.orders[size_t(p)] = uint8_t(p);
        m.at(p, 0, 0) = ModCell{1, 428, 0, 0};
    }
    return m;
}

// The song once as the player itself plays it, on the emulated PC.
double played(const std::vector<uint8_t>& bytes) {
    modrender::Input in;
    in.name = "case.mod";
    in.report = modcheck::examine(bytes);
    in.bytes = std::make_shared<const std::vector<uint8_t>>(bytes);
    return modrender::songOnce(modrender::Settings{}, in).seconds;
}

struct GuessCase {
    const char* name;
    double seconds;  // the song once, worked out by hand
    ModFile (*make)();
};

// Ticks come at tempo x 2 / 5 a second: a row of speed 6 at tempo 125 is 0.12 s.
const GuessCase kGuesses[] = {
    {"one pattern", 64 * 0.12, [] { return song(1); }},
    {"three patterns", 3 * 64 * 0.12, [] { return song(3); }},
    {"speed 3 from the first row", 64 * 0.06, [] {
         ModFile m = song(1);
         m.at(0, 0, 1) = ModCell{0, 0, 0xF, 3};
         return m;
     }},
    {"tempo 100 from row 32", 32 * 0.12 + 32 * 0.15, [] {
         ModFile m = song(1);
         m.at(0, 32, 2) = ModCell{0, 0, 0xF, 100};
         return m;
     }},
    {"a break to row 48 of the next pattern", 11 * 0.12 + 16 * 0.12, [] {
         ModFile m = song(2);
         m.at(0, 10, 3) = ModCell{0, 0, 0xD, 0x48};
         return m;
     }},
    {"a jump back to the start", 2 * 64 * 0.12, [] {
         ModFile m = song(3);
         m.at(1, 63, 1) = ModCell{0, 0, 0xB, 0};
         return m;
     }},
    {"a jump forward over a pattern", (64 + 64) * 0.12, [] {
         ModFile m = song(3);
         m.at(0, 63, 1) = ModCell{0, 0, 0xB, 2};
         return m;
     }},
    // Order 0 to row 10, order 1 from row 20 to 40, order 0 from row 30, order 1 up to row 20 again.
    {"a jump back into rows not played yet", (11 + 21 + 34 + 20) * 0.12, [] {
         ModFile m = song(2);
         m.at(0, 10, 3) = ModCell{0, 0, 0xD, 0x20};
         m.at(1, 40, 1) = ModCell{0, 0, 0xB, 0};
         m.at(1, 40, 2) = ModCell{0, 0, 0xD, 0x30};
         return m;
     }},
    {"a break and a jump on one row, the break first", (6 + 54) * 0.12, [] {
         ModFile m = song(3);
         m.at(0, 5, 1) = ModCell{0, 0, 0xD, 0x10};
         m.at(0, 5, 2) = ModCell{0, 0, 0xB, 2};
         return m;
     }},
    {"past the end to the restart entry, then round", (64 + 64 + 64) * 0.12, [] {
         ModFile m = song(3);
         m.restart = 1;  // orders 0, 1, 2, then 1 again: round
         return m;
     }},
    {"a row delayed by four rows", (64 + 4) * 0.12, [] {
         ModFile m = song(1);
         m.at(0, 5, 2) = ModCell{0, 0, 0xE, 0xE4};
         return m;
     }},
    {"speed 0 left as it was", 64 * 0.12, [] {
         ModFile m = song(1);
         m.at(0, 1, 1) = ModCell{0, 0, 0xF, 0};
         return m;
     }},
};

class Guess : public testing::TestWithParam<GuessCase> {};

TEST_P(Guess, ReadsTheLengthFromThePatternsAsThePlayerPlaysIt) {
    std::vector<uint8_t> bytes = GetParam().make().bytes();
    double guess = modrender::guessSeconds(bytes);
    EXPECT_NEAR(guess, GetParam().seconds, 1e-9);
    // The 1000 Hz clock makes the player's ticks whole milliseconds.
    EXPECT_NEAR(played(bytes), guess, 0.02 * guess);
}

INSTANTIATE_TEST_SUITE_P(Modules, Guess, testing::ValuesIn(kGuesses), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

TEST(Guess, ACutOffModuleHasEmptyRowsAndAnUnplayableOneNoLength) {
    std::vector<uint8_t> whole = song(2).bytes();
    // The file ends within the second pattern: its rows are empty, still played.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + 1084 + 1024 + 100);
    EXPECT_NEAR(modrender::guessSeconds(cut), 2 * 64 * 0.12, 1e-9);
    ModFile bad = song(1);
    bad.orders[0] = 128;  // no real pattern: the loader refuses it
    EXPECT_EQ(modrender::guessSeconds(bad.bytes()), 0);
    EXPECT_EQ(modrender::guessSeconds({}), 0);
    EXPECT_EQ(modrender::guessSecondsOfFile("-"), -1);
    EXPECT_EQ(modrender::guessSecondsOfFile("/dev/null"), -1);
    EXPECT_EQ(modrender::guessSecondsOfFile(k2test::tempName("k2sched_", "absent.mod")), -1);
}

struct PlanCase {
    const char* name;
    std::vector<double> cost;
    size_t cores;
    std::vector<size_t> order;
    std::vector<char> staged;
};

const PlanCase kPlans[] = {
    {"longest first, ties in the files' order", {10, 30, 20, 30}, 2, {1, 3, 2, 0}, {0, 0, 0, 0}},
    {"one longer than a core's share", {100, 10, 10, 10, 10}, 3, {0, 1, 2, 3, 4}, {1, 0, 0, 0, 0}},
    {"two longer than the share", {10, 50, 40, 10, 10}, 4, {1, 2, 0, 3, 4}, {0, 1, 1, 0, 0}},
    {"not known: taken as the longest", {10, -1, 50, 10}, 3, {1, 2, 0, 3}, {0, 1, 1, 0}},
    {"one at a time: no stages beside", {100, 1}, 1, {0, 1}, {0, 0}},
    {"all the same", {5, 5, 5}, 3, {0, 1, 2}, {0, 0, 0}},
    {"nothing known", {-1, -1}, 2, {0, 1}, {0, 0}},
    {"fewer modules than cores: each in stages", {10, 30, 20}, 15, {1, 2, 0}, {1, 1, 1}},
    {"as many as the cores", {10, 30, 20}, 3, {1, 2, 0}, {0, 1, 0}},
};

class Plan : public testing::TestWithParam<PlanCase> {};

TEST_P(Plan, PutsTheLongFirstAndInStages) {
    modrender::Schedule s = modrender::schedule(GetParam().cost, GetParam().cores);
    EXPECT_EQ(s.order, GetParam().order);
    EXPECT_EQ(s.staged, GetParam().staged);
}

INSTANTIATE_TEST_SUITE_P(Costs, Plan, testing::ValuesIn(kPlans), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

std::string temp(const std::string& name) { return k2test::tempName("k2sched_", name); }

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ModrenderJobs, LongModulesFirstAndInStagesGiveTheFilesAndMessagesOfOneAtATime) {
    // One song six times as long as the others, which is longer than its
    // share of three cores and so is rendered in stages beside the rest; it
    // comes last in the list, so that it begins first and speaks last.
    std::vector<std::string> mods;
    for (int k = 0; k < 4; ++k) {
        ModFile m = song(1);
        m.at(0, 0, 1) = ModCell{1, uint16_t(214 + 20 * k), 0xC, uint8_t(20 + 10 * k)};
        mods.push_back(temp("short" + std::to_string(k) + ".mod"));
        ASSERT_TRUE(k2test::writeFile(mods.back(), m.bytes()));
    }
    mods.push_back(temp("absent.mod"));  // one that fails, between them
    ModFile big = song(6);
    big.at(5, 12, 1) = ModCell{1, 170, 0xF, 0x60};
    mods.push_back(temp("long.mod"));
    ASSERT_TRUE(k2test::writeFile(mods.back(), big.bytes()));
    std::string list;
    for (const std::string& m : mods) list += m + " ";
    std::string one = temp("one"), many = temp("many");
    for (const std::string& d : {one, many}) {
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
    }
    // The 24-bit FLAC files go through every stage: the cut, the resampler,
    // the encoder on its thread.
    k2test::Ran a = k2test::runModrender(list + "--bits 24 --format flac -j 1 -o " + one, temp("stderr"));
    k2test::Ran b = k2test::runModrender(list + "--bits 24 --format flac -j 3 -o " + many, temp("stderr"));
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(b.status, 1);
    std::string err = b.err;
    for (size_t at; (at = err.find(many)) != std::string::npos;) err.replace(at, many.size(), one);
    EXPECT_EQ(err, a.err);
    EXPECT_LT(a.err.find("short0.flac"), a.err.find("long.flac")) << a.err;
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(one)) {
        ++files;
        std::vector<uint8_t> mine = readFile(e.path()), theirs = readFile(many + "/" + e.path().filename().string());
        EXPECT_GT(mine.size(), 1000u) << e.path();
        EXPECT_EQ(mine, theirs) << e.path();
    }
    EXPECT_EQ(files, 5);
    for (const std::string& d : {one, many}) std::filesystem::remove_all(d);
    for (const std::string& m : mods) std::remove(m.c_str());
}

}  // namespace
