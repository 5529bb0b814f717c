// Output files as a user names them: a new or existing regular file, a link,
// a FIFO, a device, a folder, standard output, one of the inputs; and whole
// files read back with a reason when they cannot be.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(OutputFile, StandardOutputIsDash) {
    fs::path dir = freshDir("stdout");
    fs::path file = dir / "out";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        std::string e;
        host::OutputFile out;
        bool ok = out.open("-", e) && !out.seekable() && out.write("to stdout", 9, e) && out.commit(e);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(slurp(file), "to stdout");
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
}

}  // namespace
