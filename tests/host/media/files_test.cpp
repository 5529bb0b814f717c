// Output files as a user names them: a new or existing regular file, a link,
// a FIFO, a device, a folder, standard output, one of the inputs; and whole
// files read back with a reason when they cannot be.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/media/files.h"

namespace {

namespace fs = std::filesystem;

fs::path freshDir(const std::string& name) {
    fs::path dir = fs::path(K2_BINARY_DIR) / "tests" / "files-test" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Writes `text` to `path` through an OutputFile and commits it.
bool writeThrough(const fs::path& path, const std::string& text, std::string& error,
                  const std::vector<std::string>& inputs = {}) {
    host::OutputFile out;
    return out.open(path.string(), error, inputs) && out.write(text.data(), text.size(), error) &&
           out.commit(error);
}

size_t entries(const fs::path& dir) { return size_t(std::distance(fs::directory_iterator(dir), {})); }

TEST(OutputFile, ANewFileAppearsOnlyWhenCommitted) {
    fs::path dir = freshDir("new");
    std::string error;
    host::OutputFile out;
    ASSERT_TRUE(out.open((dir / "a.wav").string(), error)) << error;
    EXPECT_TRUE(out.seekable());
    ASSERT_TRUE(out.write("abc", 3, error));
    EXPECT_FALSE(fs::exists(dir / "a.wav")) << "not before the commit";
    ASSERT_TRUE(out.writeAt("X", 1, 1, error)) << error;
    ASSERT_TRUE(out.commit(error)) << error;
    EXPECT_EQ(slurp(dir / "a.wav"), "aXc");
    EXPECT_EQ(entries(dir), 1u) << "no temporary file left";
}

TEST(OutputFile, AnExistingFileKeepsItsModeAndADiscardLeavesItAsItWas) {
    fs::path dir = freshDir("existing");
    fs::path file = dir / "kestel2";
    put(file, "old");
    ASSERT_EQ(chmod(file.c_str(), 0751), 0);
    std::string error;
    {
        host::OutputFile out;
        ASSERT_TRUE(out.open(file.string(), error)) << error;
        ASSERT_TRUE(out.write("half", 4, error));
        out.discard();
    }
    EXPECT_EQ(slurp(file), "old");
    EXPECT_EQ(entries(dir), 1u);
    {
        // Dropped without a commit: the same.
        host::OutputFile out;
        ASSERT_TRUE(out.open(file.string(), error)) << error;
        ASSERT_TRUE(out.write("half", 4, error));
    }
    EXPECT_EQ(slurp(file), "old");
    ASSERT_TRUE(writeThrough(file, "new", error)) << error;
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0751));
    EXPECT_EQ(entries(dir), 1u);
}

TEST(OutputFile, ALinkWritesItsTargetAndStaysALink) {
    fs::path dir = freshDir("link");
    fs::create_directories(dir / "real");
    put(dir / "real" / "song.wav", "old");
    fs::create_symlink("real/song.wav", dir / "link.wav");
    // A link to a link, and one to a name not taken yet.
    fs::create_symlink("link.wav", dir / "link2.wav");
    fs::create_symlink("real/new.wav", dir / "dangling.wav");
    std::string error;
    ASSERT_TRUE(writeThrough(dir / "link2.wav", "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2.wav"));
    EXPECT_EQ(slurp(dir / "real" / "song.wav"), "new");
    ASSERT_TRUE(writeThrough(dir / "dangling.wav", "made", error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.wav"));
    EXPECT_EQ(slurp(dir / "real" / "new.wav"), "made");
    EXPECT_EQ(entries(dir / "real"), 2u);
}

TEST(OutputFile, AFifoIsWrittenInPlace) {
    fs::path dir = freshDir("fifo");
    fs::path fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = slurp(fifo); });
    std::string error;
    host::OutputFile out;
    ASSERT_TRUE(out.open(fifo.string(), error)) << error;
    EXPECT_FALSE(out.seekable());
    EXPECT_FALSE(out.writeAt("x", 1, 0, error)) << "no going back in a FIFO";
    ASSERT_TRUE(out.write("through", 7, error)) << error;
    ASSERT_TRUE(out.commit(error)) << error;
    reader.join();
    EXPECT_EQ(got, "through");
    EXPECT_TRUE(fs::is_fifo(fifo)) << "still a FIFO";
    EXPECT_EQ(entries(dir), 1u);
}

TEST(OutputFile, ADeviceIsWrittenInPlaceAndItsFailureSaid) {
    std::string error;
    EXPECT_TRUE(writeThrough("/dev/null", "anything", error)) << error;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    host::OutputFile out;
    ASSERT_TRUE(out.open("/dev/full", error)) << error;
    EXPECT_FALSE(out.write("x", 1, error));
    EXPECT_NE(error.find("cannot write /dev/full: No space left on device"), std::string::npos) << error;
    out.discard();
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << "the device is still a device";
}

// "-" in a child whose standard output is `file`, opened with `flags`, after
// `before` is written to it; the child writes "head" and rewrites its first
// byte where it can. Whether it could.
bool throughStandardOutput(const fs::path& file, int flags, const std::string& before) {
    pid_t child = fork();
    if (child == 0) {
        int fd = ::open(file.c_str(), flags, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || ::write(1, before.data(), before.size()) != ssize_t(before.size())) _exit(2);
        std::string e;
        host::OutputFile out;
        bool ok = out.open("-", e) && out.write("head", 4, e);
        bool seekable = ok && out.seekable();
        ok = ok && (!seekable || out.writeAt("H", 1, 0, e)) && out.commit(e);
        _exit(!ok ? 2 : seekable ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(OutputFile, StandardOutputIsDashAndIsRewrittenWhenItIsAFile) {
    fs::path dir = freshDir("stdout");
    fs::path file = dir / "out";
    // > out: rewritten from where the output began in the file.
    EXPECT_TRUE(throughStandardOutput(file, O_WRONLY | O_CREAT | O_TRUNC, ""));
    EXPECT_EQ(slurp(file), "Head");
    EXPECT_TRUE(throughStandardOutput(file, O_WRONLY | O_CREAT | O_TRUNC, "before:"));
    EXPECT_EQ(slurp(file), "before:Head");
    // >> out: every write goes to the end, so nothing is rewritten.
    EXPECT_FALSE(throughStandardOutput(file, O_WRONLY | O_APPEND, ""));
    EXPECT_EQ(slurp(file), "before:Headhead");
    EXPECT_EQ(entries(dir), 1u);
}

TEST(OutputFile, TheTemporaryOfALongNameFitsTheFolder) {
    // 255 bytes is the longest name a folder takes: the temporary file's
    // suffix must not make the output impossible.
    fs::path dir = freshDir("long");
    std::string name(251, 'n');
    std::string error;
    ASSERT_TRUE(writeThrough(dir / (name + ".wav"), "long", error)) << error;
    EXPECT_EQ(slurp(dir / (name + ".wav")), "long");
    EXPECT_EQ(entries(dir), 1u);
    EXPECT_FALSE(writeThrough(dir / (name + "x.wav"), "too long", error));
    EXPECT_NE(error.find("File name too long"), std::string::npos) << error;
    EXPECT_EQ(entries(dir), 1u);
}

TEST(OutputFile, ASignalHandlerRemovesEveryTemporary) {
    // What a handler does (removeTemporaryFiles, then the end by the
    // signal): the old files stay, no temporary is left, and an output whose
    // temporary went cannot be committed any more.
    fs::path dir = freshDir("signalled");
    put(dir / "old.wav", "old");
    std::string error;
    host::OutputFile a, b, c;
    ASSERT_TRUE(a.open((dir / "old.wav").string(), error)) << error;
    ASSERT_TRUE(b.open((dir / "new.wav").string(), error)) << error;
    ASSERT_TRUE(a.write("half", 4, error) && b.write("half", 4, error));
    EXPECT_EQ(entries(dir), 3u);
    host::removeTemporaryFiles();
    EXPECT_EQ(entries(dir), 1u);
    EXPECT_EQ(slurp(dir / "old.wav"), "old");
    EXPECT_FALSE(a.commit(error));
    EXPECT_NE(error.find("cannot write " + (dir / "old.wav").string()), std::string::npos) << error;
    b.discard();
    // Outputs opened afterwards are not touched.
    ASSERT_TRUE(c.open((dir / "later.wav").string(), error) && c.write("whole", 5, error) && c.commit(error)) << error;
    EXPECT_EQ(slurp(dir / "later.wav"), "whole");
    EXPECT_EQ(entries(dir), 2u);
}

struct Refusal {
    const char* name;
    const char* output;  // in the case's folder, which holds song.mod, a link to it, a hard link and a folder
    const char* message;
};

class OutputFileRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(OutputFileRefuses, WithTheReasonAndNothingChanged) {
    fs::path dir = freshDir(std::string("refuse-") + GetParam().name);
    put(dir / "song.mod", "the module");
    fs::create_symlink("song.mod", dir / "link.mod");
    fs::create_hard_link(dir / "song.mod", dir / "hard.mod");
    fs::create_directories(dir / "folder");
    std::string error;
    host::OutputFile out;
    EXPECT_FALSE(out.open((dir / GetParam().output).string(), error, {(dir / "song.mod").string()}));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(slurp(dir / "song.mod"), "the module");
    EXPECT_TRUE(fs::is_symlink(dir / "link.mod"));
    EXPECT_EQ(entries(dir), 4u) << "nothing made";
    EXPECT_EQ(entries(dir / "folder"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputFileRefuses,
    testing::Values(Refusal{"TheInput", "song.mod", "is the input"},
                    Refusal{"ALinkToTheInput", "link.mod", "is the input"},
                    Refusal{"AHardLinkToTheInput", "hard.mod", "is the input"},
                    Refusal{"AFolder", "folder", "is a folder"},
                    Refusal{"InAMissingFolder", "missing/out.wav", "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadWholeFile, ReadsAFileAndSaysWhyItCannot) {
    fs::path dir = freshDir("read");
    put(dir / "a", std::string(200000, 'x'));
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(host::readWholeFile((dir / "a").string(), bytes, error)) << error;
    EXPECT_EQ(bytes.size(), 200000u);
    EXPECT_FALSE(host::readWholeFile(dir.string(), bytes, error));
    EXPECT_EQ(error, dir.string() + " is a folder, not a file");
    EXPECT_FALSE(host::readWholeFile((dir / "none").string(), bytes, error));
    EXPECT_EQ(error, "cannot open " + (dir / "none").string() + ": No such file or directory");
    // A device has no end to read to.
    EXPECT_FALSE(host::readWholeFile("/dev/zero", bytes, error));
    EXPECT_EQ(error, "/dev/zero is not a regular file");
}

// An input of every kind, read once with a bound of 1000 bytes.
struct InputCase {
    const char* name;
    std::string bytes;       // what the input holds, for a file, a FIFO or standard input
    const char* kind;        // "file", "fifo", "stdin" or a path of its own
    bool taken;
    const char* message;     // the reason, when refused
};

class ReadInput : public testing::TestWithParam<InputCase> {};

TEST_P(ReadInput, OnceWithinItsBound) {
    const InputCase& c = GetParam();
    fs::path dir = freshDir(std::string("input-") + c.name);
    std::string kind = c.kind, path;
    std::thread writer;
    if (kind == "file") {
        path = (dir / "in").string();
        put(path, c.bytes);
    } else if (kind == "fifo") {
        path = (dir / "in").string();
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        // A writer that writes once; a second open of the FIFO would wait for
        // ever. The reader stops at its bound: the rest is a write to a pipe
        // with no reader, a failed write rather than the end of the test.
        signal(SIGPIPE, SIG_IGN);
        writer = std::thread([path, bytes = c.bytes] {
            int fd = ::open(path.c_str(), O_WRONLY);
            if (fd >= 0) {
                if (::write(fd, bytes.data(), bytes.size()) < 0) {
                }
                ::close(fd);
            }
        });
    } else {
        path = kind;
    }
    std::vector<uint8_t> got;
    std::string error;
    bool taken = false;
    if (kind == "stdin") {
        // In a child whose standard input is a pipe holding the bytes.
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t child = fork();
        if (child == 0) {
            dup2(p[0], 0);
            ::close(p[1]);
            std::vector<uint8_t> b;
            std::string e;
            bool ok = host::readInput("-", 1000, "the test's input", b, e);
            _exit(ok ? int(b.size() % 200) : 255);
        }
        ::close(p[0]);
        if (::write(p[1], c.bytes.data(), c.bytes.size()) < 0) ADD_FAILURE();
        ::close(p[1]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        taken = WEXITSTATUS(status) != 255;
        if (taken) {
            EXPECT_EQ(WEXITSTATUS(status), int(c.bytes.size() % 200));
        }
        EXPECT_EQ(taken, c.taken);
        return;
    }
    taken = host::readInput(path, 1000, "the test's input", got, error);
    if (writer.joinable()) writer.join();
    EXPECT_EQ(taken, c.taken) << error;
    if (c.taken) {
        EXPECT_EQ(std::string(got.begin(), got.end()), c.bytes);
    }
    std::string message = c.message;
    if (size_t at = message.find("PATH"); at != std::string::npos) message.replace(at, 4, path);
    if (!c.taken) {
        EXPECT_EQ(error, message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadInput,
    testing::Values(InputCase{"AFile", std::string(1000, 'a'), "file", true, ""},
                    InputCase{"AnEmptyFile", "", "file", true, ""},
                    InputCase{"AFileTooLarge", std::string(1001, 'a'), "file", false,
                              "PATH is larger than the test's input (1001 bytes, at most 1000 bytes)"},
                    InputCase{"AFifo", std::string(999, 'f'), "fifo", true, ""},
                    InputCase{"AFifoTooLarge", std::string(5000, 'f'), "fifo", false,
                              "PATH is larger than the test's input (more than 1000 bytes)"},
                    InputCase{"StandardInput", std::string(777, 's'), "stdin", true, ""},
                    InputCase{"StandardInputTooLarge", std::string(1001, 's'), "stdin", false, ""},
                    InputCase{"ADeviceWithoutEnd", "", "/dev/zero", false,
                              "PATH is larger than the test's input (more than 1000 bytes)"},
                    InputCase{"AFolder", "", "/", false, "PATH is a folder, not a file"},
                    InputCase{"AMissingFile", "", "/nonexistent/in", false,
                              "cannot open PATH: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputFile, KnowsAFilesSizeAndWhetherItGoesOn) {
    fs::path dir = freshDir("input-parts");
    put(dir / "in", "0123456789");
    host::InputFile in;
    std::string error;
    ASSERT_TRUE(in.open((dir / "in").string(), error)) << error;
    EXPECT_EQ(in.size(), std::optional<uint64_t>(10));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(in.readMore(bytes, 4, error));
    EXPECT_FALSE(in.atEnd(error));
    ASSERT_TRUE(in.readMore(bytes, 4, error));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "01234567") << "the byte looked at is not lost";
    ASSERT_TRUE(in.readMore(bytes, 100, error));
    EXPECT_TRUE(in.atEnd(error));
    EXPECT_EQ(bytes.size(), 10u);
}

}  // namespace
