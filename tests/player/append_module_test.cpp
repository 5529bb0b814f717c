// append-module: the record it finds, the module it puts at the end and the
// module it replaces; and a built kestel2 that plays what was appended.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/mod_writer.h"
#include "tools/append-module/append.h"

namespace {

using appendmodule::kTag;
using appendmodule::kTagBytes;

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// An executable of `size` bytes with a module record at `at`, its offset and
// length as given.
std::vector<uint8_t> executable(size_t size, size_t at, uint32_t offset = 0, uint32_t length = 0) {
    std::vector<uint8_t> exe(size, 0x90);
    // The tag and the eight bytes after it are written without a bounds check, so at + kTagBytes +
    // 8 must not go past size.
    std::memcpy(&exe[at], kTag, kTagBytes);
    for (int i = 0; i < 4; ++i) {
        // Both numbers are stored low byte first: an offset of 9000 is 0x2328 and becomes 28 23 00
        // 00.
        exe[at + kTagBytes + size_t(i)] = uint8_t(offset >> (8 * i));
        exe[at + kTagBytes + 4 + size_t(i)] = uint8_t(length >> (8 * i));
    }
    return exe;
}

// Reads back what executable() writes, low byte first. Each byte is widened before its shift,
// since a byte of 0x80 or more shifted by 24 would not fit a signed int. The caller must leave
// four bytes from at on.
uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(AppendModule, PutsTheModuleAtTheEndAndRecordsWhere) {
    // The record starts with offset 0 and length 0, the state of a program that has no module yet.
    std::vector<uint8_t> exe = executable(5000, 1200);
    std::vector<uint8_t> mod = bytesOf("a module of some bytes");
    std::string error;
    ASSERT_TRUE(appendmodule::appendModule(exe, mod, error)) << error;
    ASSERT_EQ(exe.size(), 5000 + mod.size());
    // The offset is the old size of 5000: the module follows the last byte directly, without
    // padding.
    EXPECT_EQ(word(exe, 1200 + kTagBytes), 5000u);
    EXPECT_EQ(word(exe, 1200 + kTagBytes + 4), mod.size());
    // This form of std::equal takes no end for the second range, so the size assertion above has
    // to stop the test before a short exe is read past its end.
    EXPECT_TRUE(std::equal(mod.begin(), mod.end(), exe.begin() + 5000));
}

TEST(AppendModule, ReplacesTheModuleAppendedBefore) {
    std::vector<uint8_t> exe = executable(5000, 1200);
    std::string error;
    // The first module carries a copy of the tag: only the executable's own record counts.
    std::vector<uint8_t> first = bytesOf(std::string(300, 'x') + kTag + "00000000" + std::string(300, 'y'));
    // The first module is longer than the second, so a replacement that only overwrote its start
    // would leave a tail behind and fail the comparison below.
    ASSERT_TRUE(appendmodule::appendModule(exe, first, error)) << error;
    std::vector<uint8_t> second = bytesOf("the second module");
    ASSERT_TRUE(appendmodule::appendModule(exe, second, error)) << error;
    // Comparing with a fresh executable that got only the second module covers the size, the
    // record and all the bytes at once.
    std::vector<uint8_t> once = executable(5000, 1200);
    ASSERT_TRUE(appendmodule::appendModule(once, second, error));
    EXPECT_EQ(exe, once);
}

// exe is the input, error a fragment that the message must contain, and name becomes the last part
// of the test's name.
struct BadCase {
    const char* name;
    std::vector<uint8_t> exe;
    const char* error;
};

class Refuses : public testing::TestWithParam<BadCase> {};

TEST_P(Refuses, AnExecutableWithoutExactlyOneGoodRecord) {
    std::vector<uint8_t> exe = GetParam().exe;
    // appendModule works on its argument in place, so a copy is needed to show that a refusal
    // leaves it as it was.
    std::vector<uint8_t> before = exe;
    std::string error;
    EXPECT_FALSE(appendmodule::appendModule(exe, bytesOf("module"), error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    EXPECT_EQ(exe, before) << "nothing changed";
}

std::vector<uint8_t> twoRecords() {
    std::vector<uint8_t> exe = executable(5000, 100);
    // Only the tag is added here. The eight bytes behind it keep the filler 0x90, and the tag
    // alone must be enough to count as a second record.
    std::memcpy(&exe[3000], kTag, kTagBytes);
    return exe;
}

// OffsetPastTheEnd claims bytes 9000 to 9009 of a 5000-byte file. RecordCutOff is nothing but the
// tag, so the file ends where the offset should begin. The lambda must return letters, digits or
// underscores, as gtest accepts nothing else in a name.
INSTANTIATE_TEST_SUITE_P(
    Executables, Refuses,
    testing::Values(BadCase{"NoRecord", std::vector<uint8_t>(4000, 0x90), "not a kestel2 executable"},
                    BadCase{"TwoRecords", twoRecords(), "2 module records"},
                    BadCase{"OffsetPastTheEnd", executable(5000, 100, 9000, 10), "damaged"},
                    BadCase{"RecordCutOff", std::vector<uint8_t>(kTag, kTag + kTagBytes), "cut off"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the command through the shell and returns its output with stderr mixed in. status is the
// raw wait status, not the exit code: 0 means a normal exit with code 0, and other values are good
// only for comparing with 0. The words are not quoted, so a path with a space would be split.
std::string run(const std::string& command, int& status) {
    std::string out;
    std::FILE* p = popen((command + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the program to end, so it comes after the loop has drained the pipe.
    status = pclose(p);
    return out;
}

// The process id keeps test processes that run side by side from using each other's files.
std::string temp(const std::string& name) { return testing::TempDir() + "k2append_" + std::to_string(getpid()) + "_" + name; }

// A file that cannot be opened gives an empty vector, just as an empty file does. The last test
// relies on this to tell whether the project has a module.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A module whose one note sounds for the whole of its single pattern.
k2test::ModFile aTone() {
    k2test::ModFile m;
    k2test::ModSample s = k2test::sampleOf(k2test::squareWave(1000, 40), 0, 48);
    // The loop keeps the sample sounding after its data has been played once, as the note is
    // struck only at the start of the pattern.
    s.loopLength = 500;
    m.samples.push_back(s);
    m.songLength = 6;
    m.restart = 0;
    m.at(0, 0, 0) = k2test::ModCell{1, 428, 0, 0};
    // The break on row 7 cuts the pattern to 8 rows. At speed 6 and 50 ticks a second that is 48
    // ticks, so six entries last about 5.8 seconds, longer than the 4 seconds recorded.
    m.at(0, 7, 1) = k2test::ModCell{0, 0, 0xD, 0};
    return m;
}

TEST(AppendModule, TheBuiltProgramPlaysWhatWasAppended) {
    std::string exe = temp("kestel2"), mod = temp("tone.mod"), wav = temp("out.wav");
    ASSERT_TRUE(k2test::writeFile(mod, aTone().bytes()));
    int status = 0;
    std::string out = run(std::string(K2_APPEND_MODULE) + " " + K2_KESTEL2 + " " + mod + " --output " + exe, status);
    ASSERT_EQ(status, 0) << out;
    struct stat st {};
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "still an executable";
    out = run(exe + " --headless --seconds 4 --wav " + wav, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("NOT"), std::string::npos) << out;
    // The tone is there: the WAV is far from silent after the start-up lines.
    std::vector<uint8_t> w = readFile(wav);
    // 44 bytes of header and three seconds of 48000 frames, each two 16-bit samples: 576044 bytes.
    // This also keeps the search below from running over an empty range.
    ASSERT_GT(w.size(), 44u + 4 * 48000u * 3);
    int peak = 0;
    // The search starts two seconds in, at byte 384044, and takes the samples of both sides in
    // turn. The cast to int16_t restores the sign before abs.
    for (size_t i = 44 + 4 * 48000u * 2; i + 1 < w.size(); i += 2) peak = std::max(peak, std::abs(int(int16_t(w[i] | w[i + 1] << 8))));
    EXPECT_GT(peak, 2000);
    std::remove(exe.c_str());
    std::remove(mod.c_str());
    std::remove(wav.c_str());
}

TEST(AppendModule, AFileThatIsNoModuleIsRefusedUnlessForced) {
    std::string exe = temp("kestel2b"), junk = temp("junk.bin");
    // A song length of 200 and pattern numbers from 200 up: nothing plays this.
    std::vector<uint8_t> bytes(2000, 200);
    ASSERT_TRUE(k2test::writeFile(junk, bytes));
    int status = 0;
    std::string out = run(std::string(K2_APPEND_MODULE) + " " + K2_KESTEL2 + " " + junk + " --output " + exe, status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("is not a MOD file"), std::string::npos) << out;
    EXPECT_NE(access(exe.c_str(), F_OK), 0) << "nothing written";
    // The same command with --force added, so the flag alone accounts for the different result.
    out = run(std::string(K2_APPEND_MODULE) + " " + K2_KESTEL2 + " " + junk + " --output " + exe + " --force", status);
    ASSERT_EQ(status, 0) << out;
    // The program says why there is no music, and runs on without it.
    out = run(exe + " --headless --seconds 3", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Music NOT loaded: not a playable module!"), std::string::npos) << out;
    std::remove(exe.c_str());
    std::remove(junk.c_str());
}

TEST(AppendModule, TheBuildAppendsTheProjectsModule) {
    std::vector<uint8_t> exe = readFile(K2_KESTEL2);
    appendmodule::Record r;
    std::string error;
    ASSERT_TRUE(appendmodule::findRecord(exe, r, error)) << error;
    ASSERT_NE(r.offset, 0u) << "no module appended";
    // The recorded range must end exactly at the end of the file, which lets the copy below run
    // from the offset to exe.end().
    ASSERT_EQ(size_t(r.offset) + r.length, exe.size());
    std::vector<uint8_t> project = readFile(std::string(K2_SOURCE_DIR) + "/assets/kestel2.mod");
    std::vector<uint8_t> placeholder = readFile(std::string(K2_BINARY_DIR) + "/placeholder.mod");
    std::vector<uint8_t> appended(exe.begin() + r.offset, exe.end());
    // With no project module, or an empty one, the build must have appended the placeholder.
    EXPECT_TRUE(appended == (project.empty() ? placeholder : project));
}

}  // namespace
