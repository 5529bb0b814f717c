// append-module: the record it finds, the module it puts at the end and the
// module it replaces; and a built kestel2 that plays what was appended.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/module/append.h"
#include "tests/support/command.h"
#include "tests/support/mod_writer.h"

namespace {

constexpr const char* kTag = kestel::kModuleRecordTag;
using appendmodule::kTagBytes;

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// An executable of `size` bytes with a module record at `at`, its offset and
// length as given.
std::vector<uint8_t> executable(size_t size, size_t at, uint32_t offset = 0, uint32_t length = 0) {
    std::vector<uint8_t> exe(size, 0x90);
    // `at` must leave room before `size` for the tag and the eight bytes of offset and length that
    // follow it.
    std::memcpy(&exe[at], kTag, kTagBytes);
    // Both fields are little-endian, lowest byte first: an offset of 5000 (0x1388) is stored as 88
    // 13 00 00.
    for (int i = 0; i < 4; ++i) {
        exe[at + kTagBytes + size_t(i)] = uint8_t(offset >> (8 * i));
        exe[at + kTagBytes + 4 + size_t(i)] = uint8_t(length >> (8 * i));
    }
    return exe;
}

// Reads back a field as executable() lays it out. Each byte is widened before its shift, so a top
// byte of 0x80 or more does not land in the sign bit of an int.
uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The module's offset is the size the executable had before: the 22 bytes of text land at 5000 and
// the file grows to 5022.
TEST(AppendModule, PutsTheModuleAtTheEndAndRecordsWhere) {
    std::vector<uint8_t> exe = executable(5000, 1200);
    std::vector<uint8_t> mod = bytesOf("a module of some bytes");
    std::string error;
    ASSERT_TRUE(appendmodule::appendModule(exe, mod, error)) << error;
    ASSERT_EQ(exe.size(), 5000 + mod.size());
    EXPECT_EQ(word(exe, 1200 + kTagBytes), 5000u);
    EXPECT_EQ(word(exe, 1200 + kTagBytes + 4), mod.size());
    EXPECT_TRUE(std::equal(mod.begin(), mod.end(), exe.begin() + 5000));
}

TEST(AppendModule, ReplacesTheModuleAppendedBefore) {
    std::vector<uint8_t> exe = executable(5000, 1200);
    std::string error;
    // The first module carries a copy of the tag: only the executable's own record counts.
    std::vector<uint8_t> first = bytesOf(std::string(300, 'x') + kTag + "00000000" + std::string(300, 'y'));
    ASSERT_TRUE(appendmodule::appendModule(exe, first, error)) << error;
    std::vector<uint8_t> second = bytesOf("the second module");
    ASSERT_TRUE(appendmodule::appendModule(exe, second, error)) << error;
    // The same module appended to a fresh executable is the expected result. Had any of the longer
    // first module stayed behind, the size, the recorded offset or the bytes would differ.
    std::vector<uint8_t> once = executable(5000, 1200);
    ASSERT_TRUE(appendmodule::appendModule(once, second, error));
    EXPECT_EQ(exe, once);
}

TEST(AppendModule, DetachingGivesBackTheExecutableAsLinked) {
    const std::vector<uint8_t> linked = executable(5000, 1200);
    std::vector<uint8_t> exe = linked;
    std::string error;
    ASSERT_TRUE(appendmodule::appendModule(exe, bytesOf("a module of some bytes"), error)) << error;
    ASSERT_TRUE(appendmodule::detachModule(exe, error)) << error;
    EXPECT_EQ(exe, linked);
    // Nothing appended: nothing changes.
    ASSERT_TRUE(appendmodule::detachModule(exe, error)) << error;
    EXPECT_EQ(exe, linked);
    // A file with no record at all is an error, unlike a record with nothing appended, which
    // detaches with success and no change.
    std::vector<uint8_t> none(4000, 0x90);
    EXPECT_FALSE(appendmodule::detachModule(none, error));
    EXPECT_NE(error.find("not a kestel2 executable"), std::string::npos) << error;
}

// `error` is a piece of the expected message, not the whole of it; `name` becomes part of the
// test's name, so it must be made of letters and digits.
struct BadCase {
    const char* name;
    std::vector<uint8_t> exe;
    const char* error;
};

class Refuses : public testing::TestWithParam<BadCase> {};

TEST_P(Refuses, AnExecutableWithoutExactlyOneGoodRecord) {
    std::vector<uint8_t> exe = GetParam().exe;
    // appendModule edits the vector it is given, so a copy is kept to show that a refusal leaves
    // the bytes alone.
    std::vector<uint8_t> before = exe;
    std::string error;
    EXPECT_FALSE(appendmodule::appendModule(exe, bytesOf("module"), error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    EXPECT_EQ(exe, before) << "nothing changed";
}

// The second tag goes at 3000, clear of the first record at 100, and within the 5000 bytes.
std::vector<uint8_t> twoRecords() {
    std::vector<uint8_t> exe = executable(5000, 100);
    std::memcpy(&exe[3000], kTag, kTagBytes);
    return exe;
}

// OffsetPastTheEnd claims a module at 9000 in a file of 5000 bytes. RecordCutOff is the tag and
// nothing more, so there is no room left for an offset and a length.
INSTANTIATE_TEST_SUITE_P(
    Executables, Refuses,
    testing::Values(BadCase{"NoRecord", std::vector<uint8_t>(4000, 0x90), "not a kestel2 executable"},
                    BadCase{"TwoRecords", twoRecords(), "2 module records"},
                    BadCase{"OffsetPastTheEnd", executable(5000, 100, 9000, 10), "damaged"},
                    BadCase{"RecordCutOff", std::vector<uint8_t>(kTag, kTag + kTagBytes), "cut off"}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives back what the command printed, standard error mixed in, and leaves the raw wait status in
// `status`: compare that with 0, or pass it through exitStatus for a code. The redirection is
// added at the very end, so in a chain joined by && it covers the last command alone.
std::string run(const std::string& command, int& status) {
    std::string out;
    std::FILE* p = popen((command + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the command, so it comes after the pipe has been read to its end; a command
    // still writing to a full pipe would otherwise block.
    status = pclose(p);
    return out;
}

// The process id keeps test processes running side by side apart. Within one process the same name
// gives the same path, so each test needs names of its own.
std::string temp(const std::string& name) { return testing::TempDir() + "k2append_" + std::to_string(getpid()) + "_" + name; }

// A file that cannot be opened comes back as an empty vector, the same as an empty file; tests for
// which that matters check the size.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A module whose one note sounds for the whole of its single pattern.
k2test::ModFile aTone() {
    k2test::ModFile m;
    k2test::ModSample s = k2test::sampleOf(k2test::squareWave(1000, 40), 0, 48);
    // The loop length is in words, so 500 covers the whole 1000 bytes and the note does not run
    // out. The wave repeats every 40 bytes, 25 times in the sample, so the loop joins without a
    // step.
    s.loopLength = 500;
    m.samples.push_back(s);
    // The order list is all zeros, so the six positions play pattern 0 six times over.
    m.songLength = 6;
    m.restart = 0;
    m.at(0, 0, 0) = k2test::ModCell{1, 428, 0, 0};
    // Effect D is ProTracker's pattern break: the song moves to its next position after row 7, so
    // a pass through the six positions is 48 rows rather than 384.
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
    // Headless and bounded to four seconds. A raw status of 0 can be compared directly, since it
    // means a normal exit with code 0.
    out = run(exe + " --headless --seconds 4 --wav " + wav, status);
    EXPECT_EQ(status, 0) << out;
    // The program's complaint about missing music contains "NOT", as the test with a forced junk
    // file shows, so its absence means the module was taken.
    EXPECT_EQ(out.find("NOT"), std::string::npos) << out;
    // The tone is there: the WAV is far from silent after the start-up lines.
    std::vector<uint8_t> w = readFile(wav);
    // The sum counts 44 bytes of header and four bytes a frame at 48000 frames a second. Three
    // seconds come to 576044 bytes, which leaves a second of slack in a four second run and puts
    // data behind the scan below.
    ASSERT_GT(w.size(), 44u + 4 * 48000u * 3);
    int peak = 0;
    // Starts two seconds in, at byte 384044, and takes two bytes at a time as one signed
    // little-endian sample: the bytes 00 F8 make -2048, which counts as a peak of 2048.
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
    // The refusal has to come before the output is created: access fails when there is no file of
    // that name.
    EXPECT_NE(access(exe.c_str(), F_OK), 0) << "nothing written";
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
    // An offset of 0 in the record means that no module is appended, so this must hold before the
    // offset is used to cut the module out.
    ASSERT_NE(r.offset, 0u) << "no module appended";
    // The module must reach exactly to the end of the file, which is what lets the bytes from the
    // offset to the end stand for it below.
    ASSERT_EQ(size_t(r.offset) + r.length, exe.size());
    std::vector<uint8_t> project = readFile(std::string(K2_SOURCE_DIR) + "/assets/kestel2.mod");
    ASSERT_FALSE(project.empty());
    std::vector<uint8_t> appended(exe.begin() + r.offset, exe.end());
    EXPECT_TRUE(appended == project);
}

}  // namespace

namespace {

// Turns the wait status from pclose into the exit code. A command ended by a signal gives -1,
// which matches no code a test expects.
int exitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// `make` is a plain function pointer, so a module is built when its test runs and not when the
// cases are registered; the lambdas below convert to it because they capture nothing.
struct ModuleCase {
    const char* name;
    std::vector<uint8_t> (*make)();
    const char* without;  // what append-module says without --force
    const char* forced;   // and with it, as a warning
};

// Changes one byte of the tone's file, at an offset that must lie inside it. The title takes 20
// bytes and the 31 sample records 30 each, so byte 950 is the song length, 951 the restart byte,
// 952 to 1079 the order list, and 1080 the start of the signature.
std::vector<uint8_t> aToneWith(size_t at, uint8_t value) {
    std::vector<uint8_t> b = aTone().bytes();
    b[at] = value;
    return b;
}

// Random bytes behind a signature: song length and order list out of range.
std::vector<uint8_t> noiseBehindSignature() {
    std::vector<uint8_t> b(4000);
    uint32_t x = 12345;
    // A fixed seed and unsigned arithmetic that wraps give the same noise on every run, so a
    // failure can be repeated. The top byte of each step is the one kept.
    for (uint8_t& v : b) v = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    // Signature and song length are set after the fill, which would overwrite them. The length of
    // 200 makes the module unplayable whatever the noise put there.
    std::memcpy(&b[1080], "M.K.", 4);
    b[950] = 200;
    return b;
}

class AppendModuleTakes : public testing::TestWithParam<ModuleCase> {};

// Runs the tool twice on the same module: plain, it must refuse and write nothing; with -f it must
// write the file and turn the complaint into a warning about what the program will do.
TEST_P(AppendModuleTakes, WhatTheLoaderPlaysAndSaysWhatItDoesNot) {
    std::string exe = temp(std::string("exe-") + GetParam().name), mod = temp(std::string(GetParam().name) + ".mod");
    // A file left from an earlier run would make the "nothing written" check below fail.
    std::remove(exe.c_str());
    ASSERT_TRUE(k2test::writeFile(mod, GetParam().make()));
    int status = 0;
    std::string base = std::string(K2_APPEND_MODULE) + " " + K2_KESTEL2 + " " + mod + " --output=" + exe;
    std::string out = run(base, status);
    EXPECT_EQ(exitStatus(status), 1) << out;
    EXPECT_NE(out.find(GetParam().without), std::string::npos) << out;
    EXPECT_NE(out.find("(--force appends it anyway)"), std::string::npos) << out;
    EXPECT_NE(access(exe.c_str(), F_OK), 0) << "nothing written";
    out = run(base + " -f", status);
    EXPECT_EQ(exitStatus(status), 0) << out;
    EXPECT_NE(out.find("append-module: warning: "), std::string::npos) << out;
    EXPECT_NE(out.find(GetParam().forced), std::string::npos) << out;
    std::remove(exe.c_str());
    std::remove(mod.c_str());
}

// 129 is the first song length beyond the 128 entries of the order list. The bad entry 127 lies
// far past the tone's song length of 6, so this case shows that the whole list is checked and not
// just the part that plays.
INSTANTIATE_TEST_SUITE_P(
    Modules, AppendModuleTakes,
    testing::Values(
        ModuleCase{"SongLength129", [] { return aToneWith(950, 129); }, "its song length is 129",
                   "will say \"Music NOT loaded: not a playable module!\" and run without music"},
        ModuleCase{"SongLength255", [] { return aToneWith(950, 255); }, "its song length is 255", "run without music"},
        ModuleCase{"OrderEntry128", [] { return aToneWith(952 + 127, 128); },
                   "entry 127 of its order list names pattern 128", "run without music"},
        ModuleCase{"NoiseBehindMK", noiseBehindSignature, "is not a module kestel2 plays", "run without music"},
        ModuleCase{"UnknownSignature", [] {
                       std::vector<uint8_t> b = aTone().bytes();
                       // Same size as the signature it replaces, so the rest of the file stays in
                       // place and the signature is the one thing wrong with it.
                       std::memcpy(&b[1080], "M!K!", 4);
                       return b;
                   },
                   "its signature 'M!K!' is none of M.K., FLT4, 6CHN, 8CHN, OCTA",
                   "so kestel2's loader reads it as a 15-sample module"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppendModule, AFolderIsOneLineAndStatusOne) {
    std::string mod = temp("folder-test.mod"), dir = testing::TempDir();
    ASSERT_TRUE(k2test::writeFile(mod, aTone().bytes()));
    // The folder is given first in the executable's place, then in the module's; both must end in
    // the same message.
    for (const std::string& args : {dir + " " + mod, std::string(K2_KESTEL2) + " " + dir}) {
        int status = 0;
        std::string out = run(std::string(K2_APPEND_MODULE) + " " + args + " -o " + temp("never"), status);
        EXPECT_EQ(exitStatus(status), 1) << out;
        // Exactly one line end: one message, with no usage text or second error after it.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(out.find("is a folder, not a file"), std::string::npos) << out;
    }
    std::remove(mod.c_str());
}

TEST(AppendModule, ThroughALinkItChangesTheTargetAndNeverTheModule) {
    std::string exe = temp("linked-kestel2"), link = temp("link-kestel2"), mod = temp("linked.mod");
    ASSERT_TRUE(k2test::writeFile(exe, readFile(K2_KESTEL2)));
    // writeFile creates an ordinary file, so the mode is set by hand; the test checks later that
    // it is still 0755.
    ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
    ASSERT_TRUE(k2test::writeFile(mod, aTone().bytes()));
    // symlink fails if the name is already taken, so a link left by an earlier run has to go
    // first.
    std::remove(link.c_str());
    ASSERT_EQ(symlink(exe.c_str(), link.c_str()), 0);
    int status = 0;
    // With no output named, the tool changes the executable it is given, here reached through the
    // link.
    std::string out = run(std::string(K2_APPEND_MODULE) + " " + link + " " + mod, status);
    ASSERT_EQ(exitStatus(status), 0) << out;
    struct stat st {};
    // lstat looks at the link itself where stat would follow it. A tool that replaced the name
    // with a new file would leave no link here.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    std::vector<uint8_t> changed = readFile(exe), m = readFile(mod);
    ASSERT_GT(changed.size(), m.size());
    EXPECT_TRUE(std::equal(m.begin(), m.end(), changed.end() - std::ptrdiff_t(m.size())));
    // The module as the output: refused, the module as it was.
    out = run(std::string(K2_APPEND_MODULE) + " " + exe + " " + mod + " -o " + mod, status);
    EXPECT_EQ(exitStatus(status), 1) << out;
    EXPECT_NE(out.find("is the input"), std::string::npos) << out;
    // The refusal must come before the output is opened for writing, since opening it would
    // already empty the module.
    EXPECT_EQ(readFile(mod), m);
    for (const std::string& f : {exe, link, mod}) std::remove(f.c_str());
}

TEST(AppendModule, TakesOptionsAsEveryToolDoes) {
    int status = 0;
    std::string out = run(std::string(K2_APPEND_MODULE) + " --version", status);
    EXPECT_EQ(exitStatus(status), 0);
    // rfind with position 0 finds the text at the very start or nowhere, so this is a check on how
    // the output begins; the version that follows is left open.
    EXPECT_EQ(out.rfind("append-module (kestel2) ", 0), 0u) << out;
    out = run(std::string(K2_APPEND_MODULE) + " --help", status);
    EXPECT_EQ(exitStatus(status), 0);
    EXPECT_NE(out.find("Exit status:\n  0  done\n  1  "), std::string::npos) << out;
    // Neither a nor b has to exist: the unknown option is reported first, with status 2 for a
    // wrong command line where a failed job gives 1.
    out = run(std::string(K2_APPEND_MODULE) + " a b --quiet", status);
    EXPECT_EQ(exitStatus(status), 2);
    EXPECT_EQ(out, "append-module: unknown option '--quiet'\nTry 'append-module --help'.\n");
}

}  // namespace

namespace {

// What the linker makes: the program without a module, its record empty.
std::vector<uint8_t> freshlyLinked() {
    std::vector<uint8_t> exe = readFile(K2_KESTEL2);
    std::string error;
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so cannot
    // stand in a function that returns a vector.
    EXPECT_TRUE(appendmodule::detachModule(exe, error)) << error;
    return exe;
}

// The module at the end of an executable, from the recorded offset to the end of the file. No
// record and nothing appended both give an empty vector, so a comparison with a real module fails
// in either case.
std::vector<uint8_t> carried(const std::string& exePath) {
    std::vector<uint8_t> exe = readFile(exePath);
    appendmodule::Record r;
    std::string error;
    if (!appendmodule::findRecord(exe, r, error) || r.offset == 0) return {};
    return std::vector<uint8_t>(exe.begin() + r.offset, exe.end());
}

// One build folder in small. The program, the project's module, the saved copy and the stamp keep
// their paths for the object's lifetime, so calling relink again on the same object is the next
// build, with what the last one left.
struct BuildSteps {
    std::string exe = temp("built-kestel2"), project = temp("project.mod"), saved = temp("kept.mod"),
                stamp = temp("appended");
    BuildSteps() {
        // Leftovers would make the first build look like a later one. The project's module is not
        // removed here, as each test writes its own before the first relink.
        for (const std::string& f : {exe, saved, stamp}) std::remove(f.c_str());
    }
    ~BuildSteps() {
        for (const std::string& f : {exe, project, saved, stamp}) std::remove(f.c_str());
    }
    // Runs the tool for one side of the link, "before" or "after", with the four paths in the
    // order it takes them.
    std::string step(const char* which, int& status) const {
        return run(std::string(K2_KEEP_APPENDED) + " " + which + " " + exe + " " + project + " " + saved + " " + stamp, status);
    }
    // One build that links kestel2 again: the step before, the link, the step after.
    std::string relink() const {
        int status = 0;
        std::string said = step("before", status);
        EXPECT_EQ(exitStatus(status), 0) << said;
        // Writing the linked bytes over the program drops any module it carried, as a real link
        // does. What must survive therefore has to be saved by the step before and put back by the
        // step after.
        EXPECT_TRUE(k2test::writeFile(exe, freshlyLinked()));
        std::string after = step("after", status);
        EXPECT_EQ(exitStatus(status), 0) << after;
        // The words of both steps joined, so an empty string means that neither had anything to
        // say.
        return said + after;
    }
};

TEST(BuildModule, TheBuildAppendsTheProjectsModuleAndFollowsItsChanges) {
    BuildSteps b;
    k2test::ModFile first = aTone();
    ASSERT_TRUE(k2test::writeFile(b.project, first.bytes()));
    std::string said = b.relink();  // the first build: no program yet
    EXPECT_TRUE(said.empty()) << said;
    EXPECT_EQ(carried(b.exe), first.bytes());
    // The project's module changes: the next build carries the new one.
    k2test::ModFile second = aTone();
    // One changed note is enough to tell the modules apart: the two files have the same size and
    // differ only in its period.
    second.at(0, 0, 0).period = 320;
    ASSERT_TRUE(k2test::writeFile(b.project, second.bytes()));
    said = b.relink();
    EXPECT_TRUE(said.empty()) << said;
    EXPECT_EQ(carried(b.exe), second.bytes());
}

TEST(BuildModule, AModuleAUserAppendedStaysThroughTheNextBuildWithAWord) {
    BuildSteps b;
    ASSERT_TRUE(k2test::writeFile(b.project, aTone().bytes()));
    // The build has to append the project's module once first, so that the user's module below
    // replaces one the build put there.
    b.relink();
    k2test::ModFile mine = aTone();
    mine.at(0, 0, 0).period = 214;
    std::string song = temp("mine.mod");
    ASSERT_TRUE(k2test::writeFile(song, mine.bytes()));
    int status = 0;
    run(std::string(K2_APPEND_MODULE) + " " + b.exe + " " + song, status);
    ASSERT_EQ(exitStatus(status), 0);
    std::string said = b.relink();
    // The message gives the size of the user's module: 1084 bytes of header, 1024 for one pattern
    // of 64 rows and four channels, and 1000 of sample make 3108.
    EXPECT_NE(said.find(b.exe + " carries a module appended to it (" + std::to_string(mine.bytes().size()) +
                        " bytes), not the project's: the build keeps it"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("append-module " + b.exe + " " + b.project), std::string::npos) << said;
    EXPECT_EQ(carried(b.exe), mine.bytes());
    EXPECT_NE(access(b.saved.c_str(), F_OK), 0) << "the copy is gone once it is back";
    // Again on the next build, until the user appends the project's module.
    EXPECT_NE(b.relink().find("the build keeps it"), std::string::npos);
    EXPECT_EQ(carried(b.exe), mine.bytes());
    // This is the way back: once the program carries the project's module again, the next build is
    // silent and no longer keeps the other one.
    run(std::string(K2_APPEND_MODULE) + " " + b.exe + " " + b.project, status);
    said = b.relink();
    EXPECT_TRUE(said.empty()) << said;
    EXPECT_EQ(carried(b.exe), aTone().bytes());
    std::remove(song.c_str());
}

// How the Debian package gets a stripped kestel2 that still plays its music:
// strip keeps only what the sections hold, so the module comes off first and
// goes back on after.
TEST(AppendModule, AProgramStrippedBetweenDetachAndAppendPlaysItsModule) {
    std::string exe = temp("stripped-kestel2"), mod = std::string(K2_SOURCE_DIR) + "/assets/kestel2.mod";
    ASSERT_TRUE(k2test::writeFile(exe, readFile(K2_KESTEL2)));
    ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
    int status = 0;
    std::string out = run(std::string(K2_KEEP_APPENDED) + " detach " + exe, status);
    ASSERT_EQ(exitStatus(status), 0) << out;
    // The command must leave the same bytes as detachModule does when called directly.
    EXPECT_EQ(readFile(exe), freshlyLinked());
    out = run("strip --remove-section=.comment " + exe, status);
    ASSERT_EQ(exitStatus(status), 0) << out;
    out = run(std::string(K2_APPEND_MODULE) + " " + exe + " " + mod, status);
    ASSERT_EQ(exitStatus(status), 0) << out;
    std::vector<uint8_t> stripped = readFile(exe);
    // Smaller even with the module back on, which shows that strip did take something out.
    EXPECT_LT(stripped.size(), readFile(K2_KESTEL2).size());
    EXPECT_EQ(std::vector<uint8_t>(stripped.end() - std::ptrdiff_t(readFile(mod).size()), stripped.end()), readFile(mod));
    std::string wav = temp("stripped.wav");
    out = run(exe + " --headless --seconds 4 --wav " + wav, status);
    EXPECT_EQ(exitStatus(status), 0) << out;
    EXPECT_EQ(out.find("NOT"), std::string::npos) << out;
    std::vector<uint8_t> w = readFile(wav);
    int peak = 0;
    // The same measure as for the tone: from two seconds in, the largest sample of either sign.
    for (size_t i = 44 + 4 * 48000u * 2; i + 1 < w.size(); i += 2) peak = std::max(peak, std::abs(int(int16_t(w[i] | w[i + 1] << 8))));
    EXPECT_GT(peak, 2000) << "the music plays";
    std::remove(wav.c_str());
    // Without the detach, strip cuts the module off and the record is left
    // pointing past the end: append-module says so rather than guess.
    ASSERT_TRUE(k2test::writeFile(exe, readFile(K2_KESTEL2)));
    run("strip " + exe, status);
    out = run(std::string(K2_APPEND_MODULE) + " " + exe + " " + mod, status);
    EXPECT_EQ(exitStatus(status), 1) << out;
    EXPECT_NE(out.find("damaged"), std::string::npos) << out;
    std::remove(exe.c_str());
}

}  // namespace

namespace {

std::vector<uint8_t> aToneBytes() { return aTone().bytes(); }

}  // namespace

TEST(AppendModule, ReadsAModuleOnceAndNoFurtherThanItsHeaderSaysFromAnyKindOfFile) {
    // `says` is how the output must begin, with OUT standing for the output path, which is known
    // only when the test runs.
    struct Case {
        const char* name;
        const char* setup;   // makes the module named in `module` from tone.mod
        const char* module;  // as given on the command line
        int status;
        const char* says;
    };
    const Case kCases[] = {
        {"dev-zero", "", "/dev/zero", 1, "append-module: /dev/zero is not a MOD file: it has none of the signatures"},
        {"dev-urandom", "", "/dev/urandom", 1, "append-module: /dev/urandom is not a MOD file"},
        {"stdin", "", "- < tone.mod", 0, "append-module: OUT carries standard input ("},
        {"fifo", "mkfifo m.mod && { timeout 60 sh -c 'cat tone.mod > m.mod' & }", "m.mod", 0, "append-module: OUT carries m.mod ("},
        // A module followed by two gigabytes (a sparse file): the module alone
        // is appended, and the rest said.
        {"trailing", "cp tone.mod m.mod && truncate -s +2G m.mod", "m.mod", 0,
         "append-module: warning: m.mod: it holds 2147483648 bytes more than the "},
    };
    const std::vector<uint8_t> tone = aToneBytes();
    const std::string dir = temp("inputs");
    for (const Case& c : kCases) {
        std::string out = dir + "-" + c.name;
        std::remove(out.c_str());
        std::string folder = temp(std::string("in-") + c.name);
        std::string mk = "rm -rf '" + folder + "' && mkdir '" + folder + "' && cd '" + folder + "'";
        // The tone is written beside the folder and copied in by the command, because the command
        // starts by deleting the folder and making it afresh.
        ASSERT_TRUE(k2test::writeFile(folder + ".tone", tone));
        int status = 0;
        // The cd lets a case name its files without a path. A tool that kept reading an endless
        // device would be killed after 60 seconds, and its status would then be neither 0 nor 1.
        // The fifo's writer has a time limit too: it holds the pipe that run reads, which would
        // not end while the writer waits for a reader.
        std::string said = run(mk + " && cp '" + folder + ".tone' tone.mod" + (*c.setup ? " && " : "") + c.setup +
                                   " && " + k2test::memoryBound(1000000) + "timeout -s KILL 60 " + K2_APPEND_MODULE + " " + K2_KESTEL2 +
                                   " " + c.module + " -o '" + out + "'",
                               status);
        EXPECT_EQ(exitStatus(status), c.status) << c.name << ": " << said;
        std::string says = c.says;
        if (size_t at = says.find("OUT"); at != std::string::npos) says.replace(at, 3, out);
        // The expected text must come first, so a warning or error printed ahead of it fails the
        // case.
        EXPECT_EQ(said.rfind(says, 0), 0u) << c.name << ": " << said;
        if (c.status == 0) {
            // The executable with the module, and nothing of what follows it.
            std::vector<uint8_t> made = readFile(out), exe = readFile(K2_KESTEL2);
            appendmodule::Record r;
            std::string error;
            ASSERT_TRUE(appendmodule::findRecord(made, r, error)) << c.name << ": " << error;
            // The recorded offset plus the tone's 3108 bytes is the whole file, so in the trailing
            // case nothing of the 2147483648 extra bytes was copied.
            EXPECT_EQ(made.size(), size_t(r.offset) + tone.size()) << c.name;
            EXPECT_TRUE(std::equal(tone.begin(), tone.end(), made.end() - std::ptrdiff_t(tone.size()))) << c.name;
        } else {
            EXPECT_NE(access(out.c_str(), F_OK), 0) << c.name << ": nothing written";
        }
        std::remove(out.c_str());
        run("rm -rf '" + folder + "' '" + folder + ".tone'", status);
    }
}

TEST(AppendModule, InPlaceEveryHardLinkOfTheExecutableCarriesTheModule) {
    std::string one = temp("named-once"), two = temp("named-twice"), mod = temp("linked-tone.mod");
    // link fails on a name that exists, and writing to a leftover pair would change both names at
    // once, so the two are cleared first.
    std::remove(one.c_str());
    std::remove(two.c_str());
    ASSERT_TRUE(k2test::writeFile(one, readFile(K2_KESTEL2)));
    ASSERT_EQ(chmod(one.c_str(), 0750), 0);
    ASSERT_EQ(link(one.c_str(), two.c_str()), 0);
    ASSERT_TRUE(k2test::writeFile(mod, aToneBytes()));
    struct stat before {};
    ASSERT_EQ(stat(one.c_str(), &before), 0);
    int status = 0;
    std::string out = run(std::string(K2_APPEND_MODULE) + " " + one + " " + mod, status);
    ASSERT_EQ(exitStatus(status), 0) << out;
    struct stat a {}, b {};
    ASSERT_EQ(stat(one.c_str(), &a), 0);
    ASSERT_EQ(stat(two.c_str(), &b), 0);
    // The same inode means the file was rewritten where it is. A new file renamed over this name
    // would leave the second name with the old contents.
    EXPECT_EQ(a.st_ino, before.st_ino) << "changed where it is";
    EXPECT_EQ(b.st_ino, a.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(a.st_mode & 0777, 0750u);
    // Read through the name the tool was not given, which is what shows that both names carry the
    // module.
    std::vector<uint8_t> changed = readFile(two), m = readFile(mod);
    appendmodule::Record r;
    std::string error;
    ASSERT_TRUE(appendmodule::findRecord(changed, r, error)) << error;
    EXPECT_EQ(r.length, m.size());
    EXPECT_EQ(changed.size(), size_t(r.offset) + m.size()) << "the module it carried before is gone";
    EXPECT_TRUE(std::equal(m.begin(), m.end(), changed.end() - std::ptrdiff_t(m.size())));
    // And the program under its other name plays it.
    out = run(two + " --headless --seconds 1", status);
    EXPECT_EQ(exitStatus(status), 0) << out;
    EXPECT_EQ(out.find("NOT loaded"), std::string::npos) << out;
    for (const std::string& f : {one, two, mod}) std::remove(f.c_str());
}

TEST(AppendModule, AFileSizeLimitFailsTheWriteAndLeavesNoFile) {
    std::string folder = temp("size-limit");
    int status = 0;
    run("rm -rf '" + folder + "' && mkdir '" + folder + "'", status);
    ASSERT_TRUE(k2test::writeFile(folder + "/tone.mod", aToneBytes()));
    // In a POSIX shell ulimit -f counts blocks of 512 bytes, so 1000 is 512000 bytes, which the
    // output has to exceed. The limit holds for this shell and what it starts, not for the test.
    // Going over it raises a signal that by default ends the process, so the message and status 1
    // also show that the tool outlives the signal.
    std::string said = run("cd '" + folder + "' && ulimit -f 1000 && " + K2_APPEND_MODULE + " " + K2_KESTEL2 + " tone.mod -o out", status);
    EXPECT_EQ(exitStatus(status), 1) << said;
    EXPECT_EQ(said, "append-module: cannot write out: File too large\n");
    std::vector<std::string> left;
    // Lists the folder rather than asking for one name, so a temporary file is found whatever it
    // is called.
    for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"tone.mod"}) << "no output, no temporary";
    run("rm -rf '" + folder + "'", status);
}
