// modrender as a user runs it: the trace's lines, loops and seconds, the WAV
// file, and the files and options it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/mod_writer.h"

namespace {

std::string temp(const std::string& name) { return testing::TempDir() + "k2modrender_" + std::to_string(getpid()) + "_" + name; }

// status is the exit code itself. out and err stay apart, so that a test can count trace lines and
// still check messages.
struct Ran {
    int status = 0;
    std::string out, err;
};

// popen offers a single pipe, which carries stdout, so stderr goes through a temporary file that
// is read once the program has ended.
Ran modrender(const std::string& args) {
    std::string errFile = temp("stderr");
    std::string command = std::string(K2_MODRENDER) + " " + args + " 2>" + errFile;
    Ran r;
    std::FILE* p = popen(command.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // WEXITSTATUS takes the exit code out of the wait status, which lets the refusals tell 1 from
    // 2.
    r.status = WEXITSTATUS(pclose(p));
    std::ifstream e(errFile);
    r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    std::remove(errFile.c_str());
    return r;
}

// The newline that ends the last line adds no empty entry, so the size is the number of lines
// printed.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Two entries of two rows at speed 3: 12 ticks a pass through the song.
std::string shortSong() {
    k2test::ModFile m;
    k2test::ModSample s = k2test::sampleOf(k2test::squareWave(1000, 40), 0, 40);
    s.loopLength = 500;
    m.samples.push_back(s);
    m.songLength = 2;
    m.orders[1] = 1;
    // Command F with 03 sets speed 3, which makes each row last three ticks.
    m.at(0, 0, 0) = k2test::ModCell{1, 428, 0xF, 0x03};
    m.at(0, 0, 2) = k2test::ModCell{1, 320, 0, 0};
    // A break on row 1 ends the entry after two rows. Pattern 1 does the same on another channel.
    m.at(0, 1, 1) = k2test::ModCell{0, 0, 0xD, 0};
    // The slide takes 2 off the volume on each tick of the row but its first: 40, 38, 36.
    m.at(1, 0, 0) = k2test::ModCell{0, 0, 0xA, 0x02};
    m.at(1, 1, 3) = k2test::ModCell{0, 0, 0xD, 0};
    std::string path = temp("short.mod");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot stand in a
    // function that returns a string.
    EXPECT_TRUE(k2test::writeFile(path, m.bytes()));
    return path;
}

TEST(Modrender, TracesOneLinePerTickInItsForm) {
    std::string mod = shortSong();
    Ran r = modrender(mod + " --trace");
    ASSERT_EQ(r.status, 0) << r.err;
    auto l = lines(r.out);
    // An assertion, since the lines below index up to l[11].
    ASSERT_EQ(l.size(), 12u) << "the song once";
    EXPECT_EQ(l[0], "T 0 O 0 R 0 S 3 B 125 | 428 40 1 | 0 0 0 | 320 40 1 | 0 0 0");
    EXPECT_EQ(l[3], "T 3 O 0 R 1 S 3 B 125 | 428 40 1 | 0 0 0 | 320 40 1 | 0 0 0");
    // Entry 0 takes ticks 0 to 5 and tick 6 reads the row with the slide, so tick 7 is the first
    // to show 38. Tick 8 brings 36, which row 1 then holds to the end.
    EXPECT_EQ(l[7], "T 7 O 1 R 0 S 3 B 125 | 428 38 1 | 0 0 0 | 320 40 1 | 0 0 0");
    EXPECT_EQ(l[11], "T 11 O 1 R 1 S 3 B 125 | 428 36 1 | 0 0 0 | 320 40 1 | 0 0 0");
    std::remove(mod.c_str());
}

TEST(Modrender, PlaysTheSongAsManyTimesAsAskedOrForSoManySeconds) {
    std::string mod = shortSong();
    // Three passes of 12 ticks.
    EXPECT_EQ(lines(modrender(mod + " --trace --loops 3").out).size(), 36u);
    // 50 ticks a second, the first on the 21st interrupt.
    EXPECT_NEAR(double(lines(modrender(mod + " --trace --seconds 2").out).size()), 100.0, 1.0);
    std::remove(mod.c_str());
}

TEST(Modrender, WritesAWavAtTheCardsRate) {
    std::string mod = shortSong(), wav = temp("out.wav");
    Ran r = modrender(mod + " --wav " + wav + " --seconds 1");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> w((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(w.size(), 44u);
    auto u32 = [&w](size_t at) { return uint32_t(w[at]) | uint32_t(w[at + 1]) << 8 | uint32_t(w[at + 2]) << 16 | uint32_t(w[at + 3]) << 24; };
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first eight bytes. The field at 24 is the sample rate, and
    // the one at 40 the size of the data behind the 44-byte header.
    EXPECT_EQ(u32(4), w.size() - 8);
    // The card mixes 14 voices at 44100 Hz and slows down as more are active: 44100 * 14 / 20 is
    // 30870 for 20 voices.
    EXPECT_EQ(u32(24), 30870u);
    EXPECT_EQ(u32(40), w.size() - 44);
    // One second of stereo frames, give or take the last card pass.
    EXPECT_NEAR(double(w.size() - 44) / 4, 30870.0, 200.0);
    int peak = 0;
    for (size_t i = 44; i + 1 < w.size(); i += 2) peak = std::max(peak, std::abs(int(int16_t(w[i] | w[i + 1] << 8))));
    EXPECT_GT(peak, 1000);
    EXPECT_EQ(access((wav + ".part").c_str(), F_OK), -1) << "no temporary file left";
    std::remove(mod.c_str());
    std::remove(wav.c_str());
}

// Status 1 stands for a file that cannot be used, 2 for a command line that makes no sense.
// message is a fragment to look for in stderr.
struct Refusal {
    const char* name;
    std::string args;  // %M: a MOD file, %J: a file that is none
    int status;
    const char* message;
};

class ModrenderRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(ModrenderRefuses, WithAMessageAndAStatus) {
    std::string mod = shortSong(), junk = temp("junk.png"), wav = temp("refused.wav");
    std::vector<uint8_t> png(3000, 0x89);
    ASSERT_TRUE(k2test::writeFile(junk, png));
    std::string args = GetParam().args;
    // The paths hold the process id and are known only at run time, so the table of cases uses
    // marks instead. replace cuts two characters, so a mark must be exactly that long.
    for (auto [from, to] : {std::pair<std::string, std::string>{"%M", mod}, {"%J", junk}, {"%W", wav}})
        for (size_t at; (at = args.find(from)) != std::string::npos;) args.replace(at, 2, to);
    Ran r = modrender(args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    // This has its point in the cases that name %W. In the others no output file was asked for.
    EXPECT_EQ(access(wav.c_str(), F_OK), -1) << "no WAV written";
    std::remove(mod.c_str());
    std::remove(junk.c_str());
}

// NothingToWrite gives a good module but neither --trace nor --wav.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ModrenderRefuses,
    testing::Values(Refusal{"NotAModFile", "%J --wav %W", 1, "is not a MOD file"},
                    Refusal{"NoSuchFile", "/nonexistent.mod --wav %W", 1, "cannot open /nonexistent.mod"},
                    Refusal{"NothingToWrite", "%M", 2, "nothing to write"},
                    Refusal{"SecondsAndLoops", "%M --trace --seconds 2 --loops 2", 2, "do not go together"},
                    Refusal{"BadSeconds", "%M --trace --seconds -1", 2, "--seconds needs"},
                    Refusal{"UnknownOption", "%M --trace --fast", 2, "unknown option --fast"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
