// A 16-bit stereo WAV file that is valid at every moment: the header goes out
// first and its sizes are brought up to date with every block of samples, so
// a run that stops early (a crash, a kill, a full disk) still leaves a file
// that plays up to its last block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace app {

class WavWriter {
public:
    static constexpr size_t kHeaderBytes = 44;
    // About a quarter of a second at 48000 Hz: what an abrupt end can lose.
    static constexpr size_t kBlockFrames = 12000;

    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::string& path, int rate, std::string& error);
    // Interleaved left/right frames.
    bool write(const int16_t* leftRight, size_t frames);
    // Everything written so far reaches the file, and the header says so.
    bool flush();
    // Flushes and closes; says why in `error` when any write failed.
    bool close(std::string& error);

    bool isOpen() const { return fd_ >= 0; }
    uint64_t framesWritten() const { return framesWritten_; }
    const std::string& path() const { return path_; }

private:
    bool fail(const std::string& why);

    int fd_ = -1;
    std::string path_;
    std::vector<uint8_t> buffer_;
    uint64_t framesWritten_ = 0;  // in the file
    bool full_ = false;
    std::string error_;
};

}  // namespace app
