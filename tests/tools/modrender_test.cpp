// modrender as a user runs it: the trace's lines, loops and seconds, the WAV
// file at its rates and wherever it goes, the description of a module and the
// warnings about it, and the files and options it refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/mod_writer.h"
#include "tests/support/modrender_run.h"

namespace {

std::string temp(const std::string& name) { return k2test::tempName("k2modrender_", name); }

using k2test::Ran;

// The result keeps the exit status, standard output and standard error apart, so a test can parse
// a trace or a WAV from `out` while it looks for warnings and the summary in `err`.
Ran modrender(const std::string& args) { return k2test::runModrender(args, temp("stderr")); }

// A newline at the very end adds no empty entry, so twelve trace lines give exactly twelve strings
// and the tests can compare sizes directly. Empty lines in between are kept, and an empty text
// gives an empty list.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The module in a file of the test's own.
std::string saved(const k2test::ModFile& m, const std::string& name) {
    // This has to be EXPECT and not ASSERT, because a fatal assertion can only stand in a function
    // that returns void. After a failed write the path is still returned and the test runs on with
    // it. Removing the file is left to the caller.
    std::string path = temp(name);
    EXPECT_TRUE(k2test::writeFile(path, m.bytes()));
    return path;
}

// Two entries of two rows at speed 3: 12 ticks a pass through the song.
std::string shortSong() {
    // Effect F03 in the first cell sets speed 3, and a D00 break on row 1 of both patterns ends
    // them after two rows, so a pass is 2 entries x 2 rows x 3 ticks. The tests that count trace
    // lines depend on this, so a change to the rows or the speed changes their numbers.
    k2test::ModFile m;
    k2test::ModSample s = k2test::sampleOf(k2test::squareWave(1000, 40), 0, 40);
    // Loop lengths count words of two bytes, so 500 loops the whole sample of 1000 bytes. Played
    // once at period 428 it would last only about an eighth of a second, and the longer renders
    // would fall silent early.
    s.loopLength = 500;
    m.samples.push_back(s);
    m.songLength = 2;
    m.orders[1] = 1;
    m.at(0, 0, 0) = k2test::ModCell{1, 428, 0xF, 0x03};
    m.at(0, 0, 2) = k2test::ModCell{1, 320, 0, 0};
    m.at(0, 1, 1) = k2test::ModCell{0, 0, 0xD, 0};
    m.at(1, 0, 0) = k2test::ModCell{0, 0, 0xA, 0x02};
    m.at(1, 1, 3) = k2test::ModCell{0, 0, 0xD, 0};
    return saved(m, "short.mod");
}

TEST(Modrender, TracesOneLinePerTickInItsForm) {
    std::string mod = shortSong();
    Ran r = modrender(mod + " --trace");
    ASSERT_EQ(r.status, 0) << r.err;
    auto l = lines(r.out);
    // Fatal on purpose: the checks below index up to 11 and would read past the end of a shorter
    // trace.
    ASSERT_EQ(l.size(), 12u) << "the song once";
    // The picked ticks follow the song through its changes. Tick 3 is the first of row 1, as a row
    // lasts three ticks. Effect A02 in the second entry lowers the volume by 2 on the ticks of its
    // row after the first: 40 at tick 6, 38 at tick 7 and 36 at tick 8, which then holds until
    // tick 11.
    EXPECT_EQ(l[0], "T 0 O 0 R 0 S 3 B 125 | 428 40 1 | 0 0 0 | 320 40 1 | 0 0 0");
    EXPECT_EQ(l[3], "T 3 O 0 R 1 S 3 B 125 | 428 40 1 | 0 0 0 | 320 40 1 | 0 0 0");
    EXPECT_EQ(l[7], "T 7 O 1 R 0 S 3 B 125 | 428 38 1 | 0 0 0 | 320 40 1 | 0 0 0");
    EXPECT_EQ(l[11], "T 11 O 1 R 1 S 3 B 125 | 428 36 1 | 0 0 0 | 320 40 1 | 0 0 0");
    std::remove(mod.c_str());
}

TEST(Modrender, PlaysTheSongAsManyTimesAsAskedOrForSoManySeconds) {
    std::string mod = shortSong();
    // Three passes of 12 ticks make 36 lines. The time limit below asks for about 100, which is
    // more than eight passes, so with `--seconds` the song has to start over until the time is up.
    EXPECT_EQ(lines(modrender(mod + " --trace --loops 3").out).size(), 36u);
    // 50 ticks a second, the first on the 21st interrupt.
    EXPECT_NEAR(double(lines(modrender(mod + " --trace --seconds 2").out).size()), 100.0, 1.0);
    std::remove(mod.c_str());
}

// A file that cannot be opened gives an empty vector and no error. Callers that go on to read
// header fields therefore assert the size first.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads four bytes, lowest first, as WAV stores its numbers: 80 BB 00 00 in hex is 0xBB80, or
// 48000. The casts come before the shifts so that a high top byte is not shifted into the sign of
// an int. There is no range check, so `at + 3` must lie inside the data.
uint32_t u32(const std::vector<uint8_t>& w, size_t at) {
    return uint32_t(w[at]) | uint32_t(w[at + 1]) << 8 | uint32_t(w[at + 2]) << 16 | uint32_t(w[at + 3]) << 24;
}

int peakOf(const std::vector<uint8_t>& w) {
    int peak = 0;
    // Skips the 44 bytes of header and takes both channels together as 16-bit samples, low byte
    // first. The cast to int16_t restores the sign, so FF FF counts as -1 and not 65535, and
    // widening to int before abs lets -32768 give 32768. A file with no samples gives 0, and an
    // odd last byte is ignored.
    for (size_t i = 44; i + 1 < w.size(); i += 2) peak = std::max(peak, std::abs(int(int16_t(w[i] | w[i + 1] << 8))));
    return peak;
}

// `args` is added to the command line as it stands and `hz` is the rate that the header and the
// summary must then show. `name` becomes part of the test's name, so it must be unique and hold
// only letters, digits or underscores.
struct Rate {
    const char* name;
    const char* args;
    uint32_t hz;
};

class ModrenderRates : public testing::TestWithParam<Rate> {};

TEST_P(ModrenderRates, WritesASecondOfSoundAtTheRateAsked) {
    std::string mod = shortSong(), wav = temp(std::string(GetParam().name) + ".wav");
    Ran r = modrender(mod + " -o " + wav + " --seconds 1 " + GetParam().args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> w = readFile(wav);
    ASSERT_GT(w.size(), 44u);
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8-byte start and the data size at offset 40 leaves out the
    // whole 44-byte header. Checking both against the file's real length shows that they were
    // filled in with the final figures.
    EXPECT_EQ(u32(w, 4), w.size() - 8);
    EXPECT_EQ(u32(w, 24), GetParam().hz);
    EXPECT_EQ(u32(w, 40), w.size() - 44);
    // One second of stereo frames, give or take the last card pass.
    EXPECT_NEAR(double(w.size() - 44) / 4, double(GetParam().hz), GetParam().hz / 150.0);
    // The header and length checks would pass for silence too, so this one asks for sound that can
    // be heard.
    EXPECT_GT(peakOf(w), 1000);
    EXPECT_NE(r.err.find("at " + std::to_string(GetParam().hz) + " Hz"), std::string::npos) << r.err;
    std::remove(mod.c_str());
    std::remove(wav.c_str());
}

// Besides the default, the cases cover three ways to give the option: a separate word, an equals
// sign and the short form. The name `card` stands for 30870 Hz.
INSTANTIATE_TEST_SUITE_P(Rates, ModrenderRates,
                         testing::Values(Rate{"Default", "", 48000}, Rate{"Card", "--rate card", 30870},
                                         Rate{"Asked", "--rate=44100", 44100}, Rate{"Short", "-r 22050", 22050}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Modrender, AGainInDecibelsScalesTheSound) {
    std::string mod = shortSong(), loud = temp("loud.wav"), soft = temp("soft.wav");
    ASSERT_EQ(modrender(mod + " --rate card -o " + loud + " --seconds 1").status, 0);
    // A gain of -6.0206 dB is a factor of 10^(-6.0206/20), which is one half, so the peak must
    // halve. The tolerance of 1 leaves room for rounding to whole samples. Both runs share the
    // rate and length, so the gain is the only difference between them.
    ASSERT_EQ(modrender(mod + " --rate card -o " + soft + " --seconds 1 --gain -6.0206").status, 0);
    EXPECT_NEAR(double(peakOf(readFile(soft))), peakOf(readFile(loud)) / 2.0, 1.0);
    for (const std::string& f : {mod, loud, soft}) std::remove(f.c_str());
}

// Two full squares in the two left channels: more than 16 bits can hold.
std::string loudSong() {
    // Channels 0 and 3 are the left pair in a four-channel MOD. The same note starts in both on
    // the same row at full volume, so the two waves add up instead of cancelling.
    k2test::ModFile m;
    k2test::ModSample s = k2test::sampleOf(k2test::squareWave(1000, 40, 127), 0, 64);
    s.loopLength = 500;
    m.samples.push_back(s);
    m.at(0, 0, 0) = k2test::ModCell{1, 428, 0, 0};
    m.at(0, 0, 3) = k2test::ModCell{1, 428, 0, 0};
    m.at(0, 63, 1) = k2test::ModCell{0, 0, 0xD, 0};
    return saved(m, "loud.mod");
}

TEST(Modrender, SaysWhenTheMixPassesSixteenBitsAndWhatGainFits) {
    std::string mod = loudSong(), wav = temp("loud.wav");
    // Resampling can change the height of the peaks, so the warning and the gain it names are
    // checked both at the card's own rate and at the default one.
    for (const char* rate : {"--rate card", ""}) {
        Ran r = modrender(mod + " -o " + wav + " --seconds 2 " + rate);
        ASSERT_EQ(r.status, 0) << r.err;
        // The summary's peak is the file's, cut or not.
        EXPECT_NE(r.err.find(", peak " + std::to_string(peakOf(readFile(wav))) + "\n"), std::string::npos) << r.err;
        size_t at = r.err.find("dB past the range of 16 bits");
        ASSERT_NE(at, std::string::npos) << r.err;
        // The search starts from the warning found above, so that a `--gain` printed earlier would
        // not be taken for the advice. The text `--gain ` is 7 characters long, and the number
        // runs from there to the next space. If none follows, the rest of the text is taken and
        // stod reads the number at its front.
        size_t g = r.err.find("--gain ", at);
        ASSERT_NE(g, std::string::npos) << r.err;
        std::string fits = r.err.substr(g + 7, r.err.find(' ', g + 7) - g - 7);
        EXPECT_LT(std::stod(fits), 0) << r.err;
        // With the gain it names, nothing is cut and the sound is near full scale.
        Ran again = modrender(mod + " -o " + wav + " --seconds 2 " + rate + " --gain " + fits);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.err.find("past the range"), std::string::npos) << again.err;
        // The second run has overwritten the same WAV, so its peak must be read afresh. A cut
        // sample would sit at the end of the range, hence strictly below 32767. The lower bound is
        // about 31129, less than half a dB under full scale, which keeps the advice from being
        // needlessly quiet.
        int peak = peakOf(readFile(wav));
        EXPECT_LT(peak, 32767) << rate;
        EXPECT_GT(peak, 32767 * 0.95) << rate;
        EXPECT_NE(again.err.find(", peak " + std::to_string(peak) + "\n"), std::string::npos) << again.err;
    }
    // Within range, no word of it.
    std::string quiet = shortSong();
    Ran r = modrender(quiet + " -o " + wav + " --seconds 1");
    EXPECT_EQ(r.err.find("past the range"), std::string::npos) << r.err;
    for (const std::string& f : {mod, quiet, wav}) std::remove(f.c_str());
}

TEST(Modrender, WritesTheWavToStandardOutputAsAStream) {
    std::string mod = shortSong();
    Ran r = modrender(mod + " -o - --seconds 1 --rate card");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> w(r.out.begin(), r.out.end());
    // Four bytes a frame, and 30000 frames is a little under the 30870 of one second at this rate.
    // The check also guards the header reads that follow.
    ASSERT_GT(w.size(), 44u + 4 * 30000);
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    // The sizes of a stream whose length was not known when it began.
    EXPECT_EQ(u32(w, 4), 0xFFFFFFFFu);
    EXPECT_EQ(u32(w, 40), 0xFFFFFFFFu);
    EXPECT_EQ(u32(w, 24), 30870u);
    EXPECT_NE(r.err.find("standard output: "), std::string::npos) << r.err;
    std::remove(mod.c_str());
}

TEST(Modrender, OutputThroughALinkWritesItsTargetAndADeviceInPlace) {
    std::string mod = shortSong(), target = temp("target.wav"), link = temp("link.wav");
    // symlink fails if the name already exists, so a link left behind by an earlier run has to go
    // first.
    std::remove(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    Ran r = modrender(mod + " -o " + link + " --seconds 1");
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it to the target. Output put in
    // place by renaming a finished file over the given name would turn the link into a plain file,
    // and this is where it would show.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is still a link";
    EXPECT_GT(readFile(target).size(), 44u + 4 * 40000);
    // A device takes the sound where it is, and a full one is said.
    r = modrender(mod + " -o /dev/full --seconds 1");
    // On Linux, writes to /dev/full fail with "no space left on device", which tests a failed
    // write without filling a disk. The stat afterwards checks that the device node was not
    // replaced by a file.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << r.err;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(modrender(mod + " -o /dev/null --seconds 1").status, 0);
    for (const std::string& f : {mod, target, link}) std::remove(f.c_str());
}

TEST(Modrender, NeverWritesOverItsInput) {
    std::string mod = shortSong();
    // The bytes are kept from before the run because the status and message alone would not show
    // that the input had been emptied before the refusal.
    std::vector<uint8_t> before = readFile(mod);
    Ran r = modrender(mod + " --wav " + mod);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(mod + " is the input " + mod), std::string::npos) << r.err;
    EXPECT_EQ(readFile(mod), before);
    std::remove(mod.c_str());
}

TEST(Modrender, PlaysSeveralModulesIntoAFolderAndGoesOnPastOneThatFails) {
    std::string a = shortSong(), dir = temp("several");
    std::string b = temp("second.MOD"), junk = temp("junk.mod");
    // What an earlier run left in the folder would upset the count of files below, so it starts
    // out empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(a, b, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(k2test::writeFile(junk, std::vector<uint8_t>(3000, 0x89)));
    // The bad file stands between the two good ones, so a WAV for `b` shows that the run went on
    // after the failure. The status is still 1 although two of the three were played.
    Ran r = modrender(a + " " + junk + " " + b + " -o " + dir + " --seconds 1");
    EXPECT_EQ(r.status, 1) << "one of them is no module";
    EXPECT_NE(r.err.find(junk + " is not a MOD file"), std::string::npos) << r.err;
    EXPECT_GT(readFile(dir + "/" + std::filesystem::path(a).stem().string() + ".wav").size(), 44u + 4 * 40000);
    EXPECT_GT(readFile(dir + "/" + std::filesystem::path(b).stem().string() + ".wav").size(), 44u + 4 * 40000);
    // Exactly two entries: the refused file leaves neither a WAV of its own nor a partial one. The
    // `{}` is the end iterator of a directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
    // Several traces come one after another, each under its file's name.
    r = modrender(a + " " + b + " --trace");
    ASSERT_EQ(r.status, 0) << r.err;
    auto l = lines(r.out);
    // Two traces, each with a name line and the 12 ticks of the song, make 26 lines, which puts
    // the second name at index 13.
    ASSERT_EQ(l.size(), 26u);
    EXPECT_EQ(l[0], "# " + a);
    EXPECT_EQ(l[13], "# " + b);
    for (const std::string& f : {a, b, junk}) std::remove(f.c_str());
    std::filesystem::remove_all(dir);
}

TEST(Modrender, DescribesAModule) {
    k2test::ModFile m;
    m.title = "the tune";
    k2test::ModSample s = k2test::sampleOf(k2test::squareWave(1000, 40), 15, 40);
    s.name = "square";
    // Loop points are stored in words of two bytes and shown in bytes, so 100 and 200 here appear
    // as `200 + 400` in the description. The finetune given as 15 is a signed four-bit number and
    // is shown as -1.
    s.loopStart = 100;
    s.loopLength = 200;
    m.samples.push_back(s);
    m.samples.push_back(k2test::sampleOf(k2test::squareWave(600, 20)));
    m.samples.back().name = "second";
    m.songLength = 3;
    m.orders[1] = 1;
    m.orders[2] = 0;
    m.at(0, 0, 0) = k2test::ModCell{1, 428, 0xF, 0x06};
    m.at(1, 63, 0) = k2test::ModCell{0, 0, 0, 0};
    std::string mod = saved(m, "described.mod");
    Ran r = modrender(mod + " --info");
    // The expected length comes from 3 x 64 rows x 6 ticks = 1152 ticks, at 50 a second 23.04
    // seconds, shown as 0:23.0. Only two patterns are counted for three orders because pattern 0
    // is played twice.
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* want : {"title        \"the tune\"", "layout       M.K.: 4 channels, 31 samples",
                             "song         3 orders, restart byte 127, 2 patterns",
                             // Three patterns of 64 rows at speed 6, 50 ticks a second.
                             "length       0:23.0", "orders       0 1 0", "card memory  1602 of 1048576 bytes",
                             " 1  square                    1000   40    -1  200 + 400",
                             " 2  second                     600   64    +0"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << " in\n" << r.out;
    std::remove(mod.c_str());
}

TEST(Modrender, NamesTheCommandsItLeavesWithoutEffect) {
    k2test::ModFile m;
    m.samples.push_back(k2test::sampleOf(k2test::squareWave(1000, 40)));
    m.songLength = 2;
    m.orders[1] = 1;
    m.at(0, 5, 2) = k2test::ModCell{1, 428, 0xE, 0x63};  // pattern loop
    m.at(1, 7, 1) = k2test::ModCell{1, 428, 0x7, 0x44};  // tremolo
    // This cell has no parameters of its own but still counts, which is why the message speaks of
    // two tremolo cells. The first named is the one on row 7.
    m.at(1, 9, 1) = k2test::ModCell{0, 0, 0x7, 0x00};
    m.at(1, 3, 0) = k2test::ModCell{0, 0, 0xE, 0x60};    // a loop start alone changes nothing
    std::string mod = saved(m, "loops.mod");
    Ran r = modrender(mod + " --trace");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("leaves without effect"), std::string::npos) << r.err;
    // The message counts channels from 1 while the cells above count from 0, so channel index 2 is
    // named as 3. Orders, patterns and rows start at 0 in both.
    EXPECT_NE(r.err.find("E6x pattern loop (1 cell, the first at order 0, pattern 0, row 5, channel 3)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("7xy tremolo (2 cells, the first at order 1, pattern 1, row 7, channel 2)"), std::string::npos) << r.err;
    // One opening line and one for each of the two commands. The lone loop start on row 3 must add
    // neither a line nor a cell to the count.
    EXPECT_EQ(lines(r.err).size(), 3u) << r.err;
    std::remove(mod.c_str());
}

// `keep` counts from the start of the file, header included. `says` need only be part of the
// warning, so a case can leave out the wording it does not care about.
struct Cut {
    const char* name;
    size_t keep;  // bytes of the module kept
    const char* says;
};

class ModrenderCutOff : public testing::TestWithParam<Cut> {};

TEST_P(ModrenderCutOff, SaysWhatIsMissingAndPlaysOn) {
    // Two patterns (2048 bytes from 1084), then samples of 1000 and 600 bytes.
    k2test::ModFile m;
    m.samples.push_back(k2test::sampleOf(k2test::squareWave(1000, 40)));
    m.samples.push_back(k2test::sampleOf(k2test::squareWave(600, 20)));
    m.songLength = 2;
    m.orders[1] = 1;
    m.at(0, 0, 0) = k2test::ModCell{1, 428, 0, 0};
    std::vector<uint8_t> bytes = m.bytes();
    // The cases' cut points and the byte counts in their messages rest on this layout: a header of
    // 1084 bytes, two patterns of 1024 and 1600 bytes of samples, 4732 in all.
    ASSERT_EQ(bytes.size(), 1084u + 2048 + 1600);
    bytes.resize(GetParam().keep);
    std::string mod = temp(std::string("cut-") + GetParam().name + ".mod");
    ASSERT_TRUE(k2test::writeFile(mod, bytes));
    Ran r = modrender(mod + " --trace");
    // A module cut short is a matter for a warning, not a failure, so the status stays 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("modrender: warning: " + mod + " is cut off: it ends "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    std::remove(mod.c_str());
}

// A row is 4 channels x 4 bytes, so 16 * 32 keeps 32 rows and row 32 is the first one missing:
// 4732 - 2620 = 2112 bytes. Keeping 400 bytes of sample data leaves sample 1 short of 600 and
// sample 2 of all its 600, which makes the 1200. The second case cuts exactly between patterns, so
// the whole of pattern 1 is named and no row.
INSTANTIATE_TEST_SUITE_P(
    Files, ModrenderCutOff,
    testing::Values(Cut{"InAPattern", 1084 + 1024 + 16 * 32,
                        "it ends 2112 bytes early, in its pattern data: pattern 1 from row 32 is missing and plays as "
                        "empty rows, and no sample has any data, so the song is silent"},
                    Cut{"BeforeAPattern", 1084 + 1024,
                        "in its pattern data: pattern 1 is missing"},
                    Cut{"InASample", 1084 + 2048 + 400,
                        "it ends 1200 bytes early, in its sample data: sample 1 lacks the last 600 of its 1000 bytes, "
                        "and sample 2 has none of its data; the missing sample data plays as silence"},
                    Cut{"InTheLastSample", 1084 + 2048 + 1000 + 100,
                        "in its sample data: sample 2 lacks the last 500 of its 600 bytes; the missing sample data plays as silence"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Modrender, ShowsWhereTheSongIsOnATerminal) {
    std::string mod = shortSong(), wav = temp("progress.wav"), log = temp("typescript");
    // script gives the command a terminal; what it shows lands in the log.
    std::string command = "script -qfec \"" + std::string(K2_MODRENDER) + " " + mod + " --loops 40 -o " + wav + "\" " + log;
    // With `-e`, script passes on the exit status of the command it ran, so a zero here means that
    // modrender succeeded too. Forty loops are 480 ticks, nearly ten seconds of sound.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(log);
    // The extra parentheses around the first argument keep the compiler from reading this line as
    // the declaration of a function.
    std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(shown.find("order "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    // Not on a pipe: the test's own runs show only the summary.
    Ran r = modrender(mod + " --loops 40 -o " + wav);
    EXPECT_EQ(r.err.find(" left"), std::string::npos) << r.err;
    for (const std::string& f : {mod, wav, log}) std::remove(f.c_str());
}

// `args` may also hold %W for the WAV path, %L for a module whose song length is too high and %P
// for one with a pattern out of range. In the cases below, status 1 goes with an input that cannot
// be read or played and status 2 with a command line that is refused.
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
    // M.K. modules that the loader refuses: a song length of 129, a pattern of 128.
    std::vector<uint8_t> bytes = readFile(mod);
    std::string tooLong = temp("long.mod"), outOfRange = temp("range.mod");
    // In a MOD file the song length is at byte 950, after a title of 20 bytes and 31 sample
    // entries of 30, and the order table starts at 952. The length is set back to 2 before the
    // second file is made, so that file has only its pattern number wrong. Entry 100 lies far past
    // the two orders played and still has to be refused.
    bytes[950] = 129;
    ASSERT_TRUE(k2test::writeFile(tooLong, bytes));
    bytes[950] = 2;
    bytes[952 + 100] = 128;
    ASSERT_TRUE(k2test::writeFile(outOfRange, bytes));
    std::string args = GetParam().args;
    // A placeholder may occur more than once, as in `%M %M`, so each is replaced until none is
    // left. The search starts again from the front each time, so a path must not contain its own
    // placeholder or the loop would never end.
    for (auto [from, to] : {std::pair<std::string, std::string>{"%M", mod}, {"%J", junk}, {"%W", wav}, {"%L", tooLong}, {"%P", outOfRange}})
        for (size_t at; (at = args.find(from)) != std::string::npos;) args.replace(at, 2, to);
    Ran r = modrender(args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // Refusals must leave standard output empty even where the WAV or the trace was to go there,
    // since a reader on a pipe would take whatever came for the result.
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(access(wav.c_str(), F_OK), -1) << "no WAV written";
    for (const std::string& f : {mod, junk, tooLong, outOfRange}) std::remove(f.c_str());
}

// Some cases turn on a detail. `3-1` has both ends within 1 to 8 but runs backwards. `%M %M -o %W`
// fails because several modules need a folder and %W does not exist. `-o - --trace` would mix a
// WAV and a text on one stream.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ModrenderRefuses,
    testing::Values(Refusal{"NotAModFile", "%J --wav %W", 1, "is not a MOD file"},
                    Refusal{"NoSuchFile", "/nonexistent.mod --wav %W", 1, "cannot open /nonexistent.mod"},
                    Refusal{"UnknownFormat", "%M -o %W.mp3", 2, "cannot tell the format of"},
                    Refusal{"BadFormat", "%M -o - --format mp3", 2, "--format needs wav, flac, ogg or opus"},
                    Refusal{"OpusAtTheCardsRate", "%M -o %W.opus --rate card", 2, "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz"},
                    Refusal{"VorbisIn24Bits", "%M -o %W.ogg --bits 24", 2, "--bits 24 is for WAV and FLAC"},
                    Refusal{"BadBits", "%M -o %W --bits 20", 2, "--bits needs 16 or 24"},
                    Refusal{"BadChannel", "%M -o %W --mute 9", 2, "--mute needs channels from 1 to 8"},
                    Refusal{"BadChannelRange", "%M -o %W --solo 3-1", 2, "--solo needs channels from 1 to 8"},
                    Refusal{"MuteAndSolo", "%M -o %W --mute 1 --solo 2", 2, "--mute and --solo do not go together"},
                    Refusal{"StemsWithoutAFolder", "%M --stems /nonexistent", 2, "--stems names an existing folder"},
                    Refusal{"JsonWithoutInfo", "%M --json", 2, "--json goes with --info"},
                    Refusal{"BadJobs", "%M %M -j 0 --trace", 2, "-j needs a whole number from 1 to 1024"},
                    Refusal{"StandardInputTwice", "- - --trace", 2, "standard input can be read once"},
                    Refusal{"SecondsAndLoops", "%M --trace --seconds 2 --loops 2", 2, "do not go together"},
                    Refusal{"BadSeconds", "%M --trace --seconds -1", 2, "--seconds needs"},
                    Refusal{"UnknownOption", "%M --trace --fast", 2, "modrender: unknown option '--fast'\nTry 'modrender --help'."},
                    Refusal{"AFlagWithAValue", "%M --trace=yes", 2, "--trace takes no value"},
                    Refusal{"NoValue", "%M --trace --rate", 2, "--rate needs"},
                    Refusal{"BadRate", "%M -o %W --rate 100", 2, "--rate needs a rate from 8000 to 192000 Hz"},
                    Refusal{"BadGain", "%M -o %W --gain=loud", 2, "--gain needs a gain in dB"},
                    Refusal{"OldMemoryName", "%M --trace --card-memory 256", 2, "unknown option '--card-memory'"},
                    Refusal{"BadMemory", "%M --trace --gus-memory 300", 2, "--gus-memory needs 256, 512, 768 or 1024"},
                    Refusal{"AFolder", "/tmp --trace", 1, "/tmp is a folder, not a file"},
                    Refusal{"SeveralIntoOneFile", "%M %M -o %W", 2, "-o names an existing folder"},
                    Refusal{"StdoutTwice", "%M -o - --trace", 2, "would all write to standard output"},
                    Refusal{"SongTooLong", "%L --trace", 1, "its song length is 129, and kestel2's loader plays at most 128"},
                    Refusal{"PatternOutOfRange", "%P --trace", 1, "names pattern 128, and kestel2's loader plays patterns 0 to 127 only"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
