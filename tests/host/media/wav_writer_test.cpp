// The WAV file's header after a normal end, and after a stop with no chance
// to finish the file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/media/wav_writer.h"

namespace {

std::filesystem::path scratchDir() {
    auto dir = std::filesystem::path(K2_BINARY_DIR) / "tests" / "wav-test";
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<uint8_t> readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// A recognisable signal: frame i holds i on the left and -i on the right.
std::vector<int16_t> ramp(size_t from, size_t frames) {
    std::vector<int16_t> s;
    for (size_t i = from; i < from + frames; ++i) {
        s.push_back(int16_t(i));
        s.push_back(int16_t(-int16_t(i)));
    }
    return s;
}

void expectHeader(const std::vector<uint8_t>& b, uint32_t dataBytes) {
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 36 + dataBytes);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);  // PCM
    EXPECT_EQ(le16(b, 22), 2);  // stereo
    EXPECT_EQ(le32(b, 24), 48000u);
    EXPECT_EQ(le32(b, 28), 48000u * 4);
    EXPECT_EQ(le16(b, 32), 4);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), dataBytes);
}

void expectRamp(const std::vector<uint8_t>& b, size_t frames) {
    for (size_t i = 0; i < frames; i += 997) {
        EXPECT_EQ(int16_t(le16(b, 44 + i * 4)), int16_t(i));
        EXPECT_EQ(int16_t(le16(b, 46 + i * 4)), int16_t(-int16_t(i)));
    }
}

}  // namespace

TEST(WavWriter, HeaderAfterANormalEnd) {
    auto path = scratchDir() / "normal.wav";
    // Less than a block, several blocks and an odd rest: the sizes cover all.
    for (size_t frames : {size_t(0), size_t(1), size_t(1000), host::WavWriter::kBlockFrames * 3 + 17}) {
        host::WavWriter w;
        std::string error;
        ASSERT_TRUE(w.open(path.string(), 48000, error)) << error;
        auto samples = ramp(0, frames);
        for (size_t done = 0; done < frames;) {
            size_t n = std::min<size_t>(frames - done, 777);
            ASSERT_TRUE(w.write(samples.data() + done * 2, n));
            done += n;
        }
        ASSERT_TRUE(w.close(error)) << error;
        auto b = readAll(path);
        EXPECT_EQ(b.size(), 44 + frames * 4);
        expectHeader(b, uint32_t(frames * 4));
        expectRamp(b, frames);
    }
}

TEST(WavWriter, HeaderAfterAnAbruptStop) {
    // The writing process ends without closing the file (as a crash or a kill
    // would end it): the name holds what it held before, and the temporary
    // file beside it is a valid WAV of the whole blocks, at the usual block
    // size and at a renderer's.
    for (size_t block : {host::WavWriter::kBlockFrames, size_t(65536)}) {
        auto dir = scratchDir() / "abrupt";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto path = dir / "abrupt.wav";
        const size_t frames = block * 2 + 500;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            host::WavWriter w(block);
            std::string error;
            if (!w.open(path.string(), 48000, error)) _exit(1);
            auto samples = ramp(0, frames);
            w.write(samples.data(), frames);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_FALSE(std::filesystem::exists(path));
        std::vector<std::filesystem::path> left;
        for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].filename().string().rfind("abrupt.wav.part-", 0), 0u) << left[0];
        auto b = readAll(left[0]);
        const size_t kept = block * 2;
        EXPECT_EQ(b.size(), 44 + kept * 4) << block;
        expectHeader(b, uint32_t(kept * 4));
        expectRamp(b, kept);
    }
}

TEST(WavWriter, AnUnwritablePathIsNamedInTheError) {
    host::WavWriter w;
    std::string error;
    EXPECT_FALSE(w.open("/nonexistent-folder/x.wav", 48000, error));
    EXPECT_NE(error.find("/nonexistent-folder/x.wav"), std::string::npos) << error;
    EXPECT_FALSE(w.isOpen());
}

TEST(WavWriter, AFailedWriteLeavesNoFileAndAnOldOneAsItWas) {
    // A disk that fills: a process that may write no more than 100 KB to a
    // file (SIGXFSZ ignored, so the write fails as on a full disk). Neither
    // a new name nor an old one takes the short file, and the close says why.
    auto dir = scratchDir() / "failed";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "old.wav") << "the old file";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        int failed = 0;
        for (const char* name : {"old.wav", "new.wav"}) {
            host::WavWriter w;
            std::string error;
            if (!w.open((dir / name).string(), 48000, error)) _exit(10);
            auto samples = ramp(0, 60000);
            w.write(samples.data(), 60000);
            if (!w.close(error) && error == "cannot write " + (dir / name).string() + ": File too large") ++failed;
        }
        _exit(failed);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << "both closes fail, saying why";
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"old.wav"});
    std::ifstream in(dir / "old.wav");
    std::string old((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(old, "the old file");
}

TEST(WavWriter, AStreamSendsItsHeaderWithItsFirstSamples) {
    // A reader of a pipe that tells the kind of file by its first read (sox)
    // must find the whole header there, and the sizes of a stream.
    for (size_t frames : {size_t(0), size_t(5), size_t(20000)}) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(p[1], 1);
            ::close(p[0]);
            ::close(p[1]);
            host::WavWriter w;
            std::string error;
            if (!w.open("-", 48000, error)) _exit(1);
            // A reader that looks now finds nothing yet, rather than a header alone.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            auto samples = ramp(0, frames);
            w.write(samples.data(), frames);
            w.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            _exit(w.close(error) ? 0 : 1);
        }
        ::close(p[1]);
        std::vector<uint8_t> first(1 << 16);
        ssize_t n = ::read(p[0], first.data(), first.size());
        std::vector<uint8_t> all(first.begin(), first.begin() + std::max<ssize_t>(n, 0));
        for (ssize_t m; (m = ::read(p[0], first.data(), first.size())) > 0;) all.insert(all.end(), first.begin(), first.begin() + m);
        ::close(p[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // sox needs some 256 bytes to tell a WAV.
        EXPECT_GE(size_t(n), std::min<size_t>(44 + frames * 4, 300)) << frames << " frames";
        ASSERT_EQ(all.size(), 44 + frames * 4);
        EXPECT_EQ(le32(all, 4), 0xFFFFFFFFu);
        EXPECT_EQ(le32(all, 40), 0xFFFFFFFFu);
        expectRamp(all, frames);
    }
}
