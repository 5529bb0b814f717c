// modrender where writing goes wrong, run as a user runs it: a disk that
// fills, a signal while it writes (one file, several modules at once, the
// stems), and WAV streamed to a pipe or to a file through standard output.
// Each case looks at the exit status, the one line said, and what is on disk
// afterwards: the file whole or absent, an old one as it was, no temporary.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/mod_writer.h"

namespace fs = std::filesystem;

namespace {

std::string folder(const std::string& name) {
    std::string dir = testing::TempDir() + "k2modfault_" + std::to_string(getpid()) + "_" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The folder and its standard error file.
void cleanUp(const std::string& dir) {
    fs::remove_all(dir);
    fs::remove(dir + ".stderr");
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every name in the folder, and below it.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of standard error that are not the modules' warnings.
std::string saidBesideWarnings(const std::string& err) {
    std::string kept;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        if (line.rfind("modrender: warning:", 0) != 0 && line.rfind("modrender:   ", 0) != 0) kept += line;
        at = end == std::string::npos ? err.size() : end + 1;
    }
    return kept;
}

// One channel of a square, `orders` patterns long at speed `speed` (ticks a
// row): 64 x speed / 50 seconds a pattern.
std::string song(const std::string& dir, const std::string& name, int orders, int speed = 6) {
    k2test::ModFile m;
    k2test::ModSample s = k2test::sampleOf(k2test::squareWave(1000, 40, 90), 0, 48);
    s.loopLength = 500;
    m.samples.push_back(s);
    m.songLength = uint8_t(orders);
    m.at(0, 0, 0) = k2test::ModCell{1, 428, 0xF, uint8_t(speed)};
    m.at(0, 0, 1) = k2test::ModCell{1, 214, 0, 0};
    std::string path = dir + "/" + name;
    EXPECT_TRUE(k2test::writeFile(path, m.bytes()));
    return path;
}

struct Ran {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string err;
};

// The program started with its standard error to a file, as a shell starts it.
class Started {
public:
    Started(const std::string& command, const std::string& errFile) : errFile_(errFile) {
        pid_ = fork();
        if (pid_ == 0) {
            // The signals as a shell's foreground command has them.
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_DFL);
            execl("/bin/sh", "sh", "-c", ("exec " + command + " 2>" + errFile).c_str(), (char*)nullptr);
            _exit(127);
        }
    }
    pid_t pid() const { return pid_; }
    Ran wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        Ran r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.err = readText(errFile_);
        return r;
    }

private:
    pid_t pid_ = -1;
    std::string errFile_;
};

// Standard error goes beside the test's folder, in a file of its own.
Ran run(const std::string& command, const std::string& dir) { return Started(command, dir + ".stderr").wait(); }

// Waits, with a generous bound, until some file in `dir` whose name holds
// `part` (a temporary's name, ending in "-") or is `part` has at least
// `bytes` bytes.
bool growing(const std::string& dir, const std::string& part, uintmax_t bytes) {
    for (int i = 0; i < 6000; ++i) {
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            std::error_code ec;
            std::string name = e.path().filename().string();
            bool named = part.back() == '-' ? name.find(part) != std::string::npos : name == part;
            if (named && fs::file_size(e.path(), ec) >= bytes && !ec)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

const std::string kModrender = K2_MODRENDER;

// A disk that fills: the process may write no more than 2 MB to a file
// (SIGXFSZ ignored, so a write fails as on a full disk). In every format the
// output's name keeps what it held, and the reason is said.
struct FullDisk {
    const char* name;
    const char* file;
    const char* args;
};

class ModrenderFullDisk : public testing::TestWithParam<FullDisk> {};

TEST_P(ModrenderFullDisk, LeavesTheNameAsItWasAndSaysWhy) {
    std::string dir = folder(std::string("full_") + GetParam().name);
    std::string mod = song(dir, "long.mod", 8);
    for (bool existing : {false, true}) {
        std::string out = dir + "/" + GetParam().file;
        if (existing) std::ofstream(out) << "the old file";
        Ran r = run("sh -c \"trap '' XFSZ; ulimit -f 2048; exec " + kModrender + " " + mod + " -q " + GetParam().args +
                        " -o " + out + "\"",
                    dir);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(saidBesideWarnings(r.err), "modrender: cannot write " + out + ": File too large\n");
        if (existing) {
            EXPECT_EQ(namesIn(dir), (std::vector<std::string>{GetParam().file, "long.mod"}));
            EXPECT_EQ(readText(out), "the old file");
        } else {
            EXPECT_EQ(namesIn(dir), std::vector<std::string>{"long.mod"});
        }
    }
    cleanUp(dir);
}

INSTANTIATE_TEST_SUITE_P(Formats, ModrenderFullDisk,
                         testing::Values(FullDisk{"Wav", "a.wav", ""}, FullDisk{"Wav24", "a.wav", "--bits 24"},
                                         FullDisk{"Flac", "a.flac", ""}, FullDisk{"Ogg", "a.ogg", ""},
                                         FullDisk{"Opus", "a.opus", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal while a file is written: the program stops at once, the file does
// not appear (an old one stays as it was), no temporary is left, the line
// says so and the status is the signal's.
class ModrenderSignals : public testing::TestWithParam<int> {};

std::string signalName(int sig) { return std::string("SIG") + sigabbrev_np(sig); }

TEST_P(ModrenderSignals, WhileWritingLeaveNoFileAndNoTemporary) {
    int sig = GetParam();
    std::string dir = folder("signal_" + signalName(sig));
    // Half an hour of music: far more than is written before the signal.
    std::string mod = song(dir, "long.mod", 128, 31), out = dir + "/x.wav";
    std::ofstream(out) << "the old file";
    Started p(kModrender + " " + mod + " -q --rate card -o " + out, dir + ".stderr");
    ASSERT_TRUE(growing(dir, "x.wav.part-", 1 << 20));
    kill(p.pid(), sig);
    Ran r = p.wait();
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_EQ(saidBesideWarnings(r.err), "modrender: stopped by " + signalName(sig) + ": " + out + " not written\n");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"long.mod", "x.wav"}));
    EXPECT_EQ(readText(out), "the old file");
    cleanUp(dir);
}

INSTANTIATE_TEST_SUITE_P(Handled, ModrenderSignals, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return signalName(info.param).substr(3); });

// Several modules: those finished before the signal stay whole, the one being
// written does not appear, and with one at a time those not begun are counted.
TEST(ModrenderSignals, KeepTheFilesFinishedAndBeginNoMore) {
    std::string dir = folder("signal_jobs");
    fs::create_directories(dir + "/out");
    std::string a = song(dir, "a.mod", 1), b = song(dir, "b.mod", 1), lng = song(dir, "long.mod", 128, 31);
    std::string whole = dir + "/whole.wav";
    ASSERT_EQ(run(kModrender + " " + a + " -q --rate card -o " + whole, dir).status, 0);
    const std::string expected = readText(whole);
    fs::remove(whole);
    struct Case {
        std::string args, notBegun;
    };
    for (const Case& c : {Case{"-j 3 " + a + " " + b + " " + lng, ""},
                          Case{"-j 1 " + a + " " + lng + " " + b, "modrender: stopped by SIGTERM: 1 module not begun\n"}}) {
        fs::remove_all(dir + "/out");
        fs::create_directories(dir + "/out");
        Started p(kModrender + " -q --rate card " + c.args + " -o " + dir + "/out", dir + ".stderr");
        ASSERT_TRUE(growing(dir + "/out", "long.wav.part-", 1 << 20)) << c.args;
        // The short ones, beside it, done first (a file takes its name once whole).
        ASSERT_TRUE(growing(dir + "/out", "a.wav", 1)) << c.args;
        if (c.notBegun.empty()) {
            ASSERT_TRUE(growing(dir + "/out", "b.wav", 1)) << c.args;
        }
        kill(p.pid(), SIGTERM);
        Ran r = p.wait();
        EXPECT_EQ(r.status, 128 + SIGTERM) << c.args << "\n" << r.err;
        EXPECT_EQ(saidBesideWarnings(r.err),
                  "modrender: stopped by SIGTERM: " + dir + "/out/long.wav not written\n" + c.notBegun)
            << c.args;
        std::vector<std::string> left = namesIn(dir + "/out");
        EXPECT_EQ(left, c.notBegun.empty() ? (std::vector<std::string>{"a.wav", "b.wav"}) : std::vector<std::string>{"a.wav"})
            << c.args;
        EXPECT_EQ(readText(dir + "/out/a.wav"), expected) << c.args;
    }
    // The stems of a long module, two at a time: none appears.
    fs::remove_all(dir + "/out");
    fs::create_directories(dir + "/out");
    Started p(kModrender + " -q -j 2 --rate card " + lng + " --stems " + dir + "/out", dir + ".stderr");
    ASSERT_TRUE(growing(dir + "/out", ".part-", 1 << 20));
    kill(p.pid(), SIGINT);
    Ran r = p.wait();
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    EXPECT_NE(r.err.find("modrender: stopped by SIGINT: " + dir + "/out/long.ch1.wav not written\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(namesIn(dir + "/out"), std::vector<std::string>{});
    cleanUp(dir);
}

// With several at once the longest begin first: a short module named first
// waits for a core, and a signal while the long ones play leaves it not begun.
TEST(ModrenderSignals, BeginTheLongestFirstAndCountThoseNotBegun) {
    std::string dir = folder("signal_longest");
    fs::create_directories(dir + "/out");
    std::string a = song(dir, "a.mod", 1), lng = song(dir, "long.mod", 128, 31), lng2 = song(dir, "long2.mod", 128, 31);
    Started p(kModrender + " -q --rate card -j 2 " + a + " " + lng + " " + lng2 + " -o " + dir + "/out", dir + ".stderr");
    ASSERT_TRUE(growing(dir + "/out", "long.wav.part-", 1 << 20));
    ASSERT_TRUE(growing(dir + "/out", "long2.wav.part-", 1 << 20));
    kill(p.pid(), SIGTERM);
    Ran r = p.wait();
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(saidBesideWarnings(r.err), "modrender: stopped by SIGTERM: " + dir + "/out/long.wav not written\n" +
                                             "modrender: stopped by SIGTERM: " + dir + "/out/long2.wav not written\n" +
                                             "modrender: stopped by SIGTERM: 1 module not begun\n");
    EXPECT_EQ(namesIn(dir + "/out"), std::vector<std::string>{});
    cleanUp(dir);
}

// Without -j, as many modules at once as the cores the process may use: held
// to one, it renders them one at a time in the files' order.
TEST(ModrenderSignals, HeldToOneCoreRendersOneModuleAtATime) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &set)) ++cpu;
    std::string dir = folder("signal_one_core");
    fs::create_directories(dir + "/out");
    std::string a = song(dir, "a.mod", 1), lng = song(dir, "long.mod", 128, 31), b = song(dir, "b.mod", 1);
    Started p("taskset -c " + std::to_string(cpu) + " " + kModrender + " -q --rate card " + a + " " + lng + " " + b +
                  " -o " + dir + "/out",
              dir + ".stderr");
    ASSERT_TRUE(growing(dir + "/out", "long.wav.part-", 1 << 20));
    kill(p.pid(), SIGTERM);
    Ran r = p.wait();
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(saidBesideWarnings(r.err), "modrender: stopped by SIGTERM: " + dir + "/out/long.wav not written\n" +
                                             "modrender: stopped by SIGTERM: 1 module not begun\n");
    EXPECT_EQ(namesIn(dir + "/out"), std::vector<std::string>{"a.wav"});
    cleanUp(dir);
}

// A WAV streamed through standard output: to a pipe its first read holds the
// whole header (sox tells the kind of file from it); sent to a file, the
// file's header is brought up to date at the end like any file's.
TEST(ModrenderStandardOutput, IsAWavThatSoxReadsFromAPipeOrAFile) {
    std::string dir = folder("stdout");
    std::string mod = song(dir, "one.mod", 1);
    Ran piped = run(kModrender + " " + mod + " -q --seconds 2 -o - | sox -t wav - -n stat", dir);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.err.find("Length (seconds):      2.0"), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find("FAIL"), std::string::npos) << piped.err;

    Ran toFile = run(kModrender + " " + mod + " -q --seconds 2 -o - >" + dir + "/out.wav", dir);
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    Ran stat = run("sox " + dir + "/out.wav -n stat", dir);
    EXPECT_EQ(stat.status, 0) << stat.err;
    EXPECT_NE(stat.err.find("Length (seconds):      2.0"), std::string::npos) << stat.err;
    // Not a stream's sizes: sox reads it to its end with no word.
    EXPECT_EQ(stat.err.find("WARN"), std::string::npos) << stat.err;
    // The same bytes as the file named.
    ASSERT_EQ(run(kModrender + " " + mod + " -q --seconds 2 -o " + dir + "/named.wav", dir).status, 0);
    EXPECT_EQ(readText(dir + "/out.wav"), readText(dir + "/named.wav"));
    cleanUp(dir);
}

// SDL and libsndfile are opened only when needed: with one of them gone, what
// needs it is refused with the library named, before any file is made, and
// the rest works as ever. The library is hidden in a mount namespace of the
// test's own (root and unshare; skipped where that cannot be had).
struct Hidden {
    const char* name;
    const char* library;  // as the dynamic loader knows it
    const char* args;     // "" plays
    const char* file;     // made in the folder, or ""
    int status;
    const char* said;     // what standard error begins with, beside the warnings
    const char* names;    // what it names as the reason
};

class ModrenderLibraries : public testing::TestWithParam<Hidden> {};

TEST_P(ModrenderLibraries, OneMissingRefusesOnlyWhatNeedsIt) {
    const Hidden& h = GetParam();
    std::string dir = folder(std::string("lib_") + h.name);
    std::string mod = song(dir, "one.mod", 1);
    std::string lib;
    if (std::FILE* p = popen(("ldconfig -p | awk '$1 == \"" + std::string(h.library) + "\" { print $NF; exit }'").c_str(), "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, p)) lib.assign(line, strcspn(line, "\n"));
        pclose(p);
    }
    if (lib.empty()) GTEST_SKIP() << h.library << " is not installed here";
    std::string hide = "unshare --mount --propagation private sh -c 'mount --bind /dev/null " + lib + " && ";
    if (run(hide + "true'", dir).status != 0) GTEST_SKIP() << "cannot hide " << lib << " here (needs root and unshare)";
    std::string out = *h.file ? " -o " + dir + "/" + h.file : "";
    Ran r = run(hide + "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + dir + "/heard.raw exec " + kModrender + " " + mod +
                    " -q --seconds 1 " + h.args + out + " </dev/null'",
                dir);
    EXPECT_EQ(r.status, h.status) << r.err;
    std::string said = saidBesideWarnings(r.err);
    std::string begins = std::string(h.said);
    size_t slash = begins.find("DIR/");
    if (slash != std::string::npos) begins.replace(slash, 3, dir);
    EXPECT_EQ(said.rfind(begins, 0), 0u) << said;
    EXPECT_NE(said.find(h.names), std::string::npos) << said;
    std::vector<std::string> expect{"one.mod"};
    if (*h.file && h.status == 0) expect.push_back(h.file);
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(namesIn(dir), expect);
    cleanUp(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Hidden, ModrenderLibraries,
    testing::Values(Hidden{"FlacWithoutLibsndfile", "libsndfile.so.1", "", "a.flac", 1,
                           "modrender: cannot write DIR/a.flac as ", "libsndfile did not load ("},
                    Hidden{"Wav24WithoutLibsndfile", "libsndfile.so.1", "--bits 24", "a.wav", 1,
                           "modrender: cannot write DIR/a.wav as ", "libsndfile did not load ("},
                    Hidden{"WavWithoutLibsndfile", "libsndfile.so.1", "", "a.wav", 0, "", ""},
                    Hidden{"WavWithoutSdl", "libSDL2-2.0.so.0", "", "a.wav", 0, "", ""},
                    Hidden{"PlayWithoutSdl", "libSDL2-2.0.so.0", "", "", 1,
                           "modrender: cannot open the sound device: SDL's library did not load (",
                           "give -o FILE to write a file instead"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
