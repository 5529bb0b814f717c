// A module file read once, never further than its header says the module
// goes: from a file, a FIFO, standard input and a device without end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/module/module_file.h"
#include "tests/support/mod_writer.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> aModule() {
    k2test::ModFile m;
    m.samples.push_back(k2test::sampleOf(k2test::squareWave(2000)));
    m.set(0, 0, 0, {1, 428, 0, 0});
    return m.bytes();
}

fs::path freshDir(const std::string& name) {
    fs::path dir = fs::path(K2_BINARY_DIR) / "tests" / "module-file-test" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;  // what the input holds
    const char* kind;            // "file", "fifo", "stdin", or a path of its own
    size_t taken;                // bytes of it that are the module's
    bool goesOn;
    const char* beyond;          // ModuleFile::beyondItsEnd()
};

std::vector<uint8_t> plus(std::vector<uint8_t> a, size_t zeros) {
    a.resize(a.size() + zeros, 0);
    return a;
}

class ReadModuleFile : public testing::TestWithParam<Case> {};

TEST_P(ReadModuleFile, OnceAndNoFurtherThanItsHeaderSays) {
    const Case& c = GetParam();
    fs::path dir = freshDir(c.name);
    std::string kind = c.kind, path = kind;
    std::thread writer;
    if (kind == "file") {
        path = (dir / "in.mod").string();
        ASSERT_TRUE(k2test::writeFile(path, c.bytes));
    } else if (kind == "fifo") {
        path = (dir / "in.mod").string();
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        signal(SIGPIPE, SIG_IGN);  // the reader stops at the module's end
        writer = std::thread([path, bytes = c.bytes] {
            int fd = ::open(path.c_str(), O_WRONLY);
            if (fd < 0) return;
            if (::write(fd, bytes.data(), bytes.size()) < 0) {
            }
            ::close(fd);
        });
    }
    modcheck::ModuleFile f;
    std::string error;
    if (kind == "stdin") {
        // In a child whose standard input is a file holding the bytes (a
        // pipe would need a writer beside it; the child reads "-" either way).
        path = (dir / "stdin.mod").string();
        ASSERT_TRUE(k2test::writeFile(path, c.bytes));
        pid_t child = fork();
        if (child == 0) {
            int fd = ::open(path.c_str(), O_RDONLY);
            dup2(fd, 0);
            modcheck::ModuleFile g;
            std::string e;
            bool ok = modcheck::readModuleFile("-", g, e) && g.name == "standard input" && g.bytes.size() == c.taken &&
                      g.goesOn == c.goesOn;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return;
    }
    ASSERT_TRUE(modcheck::readModuleFile(path, f, error)) << error;
    if (writer.joinable()) writer.join();
    EXPECT_EQ(f.bytes.size(), c.taken);
    EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.end(), c.bytes.begin()));
    EXPECT_EQ(f.goesOn, c.goesOn);
    EXPECT_EQ(f.beyondItsEnd(), c.beyond);
}

const std::vector<uint8_t> kModule = aModule();

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadModuleFile,
    testing::Values(
        Case{"AModule", kModule, "file", kModule.size(), false, ""},
        Case{"AModuleWithMoreAfterIt", plus(kModule, 5000), "file", kModule.size(), true,
             "it holds 5000 bytes more than the 4108 its header describes"},
        Case{"ACutModule", std::vector<uint8_t>(kModule.begin(), kModule.begin() + 2000), "file", 2000, false, ""},
        Case{"AnEmptyFile", {}, "file", 0, false, ""},
        Case{"OneByte", {7}, "file", 1, false, ""},
        Case{"AModuleThroughAFifo", plus(kModule, 100000), "fifo", kModule.size(), true,
             "it goes on past the 4108 bytes its header describes"},
        Case{"AModuleOnStandardInput", plus(kModule, 10), "stdin", kModule.size(), true, ""},
        // Zeros are a 15-sample header with one pattern named: 1624 bytes.
        Case{"ADeviceWithoutEnd", std::vector<uint8_t>(1624, 0), "/dev/zero", 1624, true,
             "it goes on past the 1624 bytes its header describes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadModuleFile, SaysWhyAFileCannotBeRead) {
    modcheck::ModuleFile f;
    std::string error;
    EXPECT_FALSE(modcheck::readModuleFile("/nonexistent/song.mod", f, error));
    EXPECT_EQ(error, "cannot open /nonexistent/song.mod: No such file or directory");
    EXPECT_FALSE(modcheck::readModuleFile("/", f, error));
    EXPECT_EQ(error, "/ is a folder, not a file");
}

TEST(ReadModuleFile, TheLargestHeaderStaysWithinItsBound) {
    // Every sample at its longest and every order-list entry at 255 behind
    // an 8-channel signature: the most any header can ask to be read.
    std::vector<uint8_t> header(1084, 0);
    for (int s = 0; s < 31; ++s) header[20 + 30 * s + 22] = header[20 + 30 * s + 23] = 0xFF;
    for (int i = 0; i < 128; ++i) header[952 + i] = 255;
    std::memcpy(&header[1080], "8CHN", 4);
    EXPECT_EQ(modcheck::describedModuleBytes(header.data()), modcheck::kLargestModuleBytes);
}

}  // namespace
