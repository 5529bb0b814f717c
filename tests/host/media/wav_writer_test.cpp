// The WAV file's header after a normal end, and after a stop with no chance
// to finish the file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
