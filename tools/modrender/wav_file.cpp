/*
 * Streams stereo samples to a temporary file behind a 44-byte header that is written twice: open()
 * reserves its place with a rate of 0, and finish() overwrites it once rate and length are known.
 * An error recorded on the way stops audio() from writing more and makes finish() remove the file
 * instead of renaming it.
 */
#include "tools/modrender/wav_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace modrender {

namespace {
void put16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
// The RIFF size field holds 36 plus the data bytes and must itself fit in 32 bits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;
}  // namespace

WavFile::~WavFile() { discard(); }

bool WavFile::open() {
    temp_ = path_ + ".part";
    f_ = std::fopen(temp_.c_str(), "wb");
    if (!f_) {
        error_ = "cannot write " + temp_ + ": " + std::strerror(errno);
        return false;
    }
    return writeHeader(0);
}

bool WavFile::writeHeader(uint32_t rate) {
    // A frame is two 16-bit samples, 4 bytes: 1000 frames give 4000 data bytes and a RIFF size of
    // 4036.
    uint64_t data = frames_ * 4;
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    put32(h + 4, uint32_t(36 + data));
    put32(h + 24, rate);
    put32(h + 28, rate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, uint32_t(data));
    if (std::fseek(f_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, 44, f_) != 44) {
        error_ = "cannot write " + temp_ + ": " + std::strerror(errno);
        return false;
    }
    // Back to the end, so that the samples follow the header.
    return std::fseek(f_, 0, SEEK_END) == 0;
}

void WavFile::audio(const int16_t* lr, size_t frames, double rateHz) {
    if (!f_ || !error_.empty()) return;
    if (rate_ == 0) rate_ = rateHz;
    if (rateHz != rate_) {
        error_ = "the card changed its output rate during the run";
        return;
    }
    if ((frames_ + frames) * 4 > kMaxDataBytes) {
        error_ = "the WAV file would exceed 4 GB; play fewer seconds or loops";
        return;
    }
    for (size_t i = 0; i < frames * 2; ++i) {
        // Widened to int first, since -32768 has no positive counterpart in 16 bits; its peak is
        // stored as 32767.
        int v = std::abs(int(lr[i]));
        if (v > peak_) peak_ = int16_t(std::min(v, 32767));
    }
    // The samples are little-endian on every machine this builds for.
    if (std::fwrite(lr, 4, frames, f_) != frames) error_ = "cannot write " + temp_ + ": " + std::strerror(errno);
    frames_ += frames;
}

bool WavFile::finish(double fallbackRate) {
    if (!f_) return false;
    if (error_.empty()) writeHeader(uint32_t(std::lround(rate_ ? rate_ : fallbackRate)));
    // Closing flushes buffered samples, so a write can still fail here.
    if (std::fclose(f_) != 0 && error_.empty()) error_ = "cannot write " + temp_ + ": " + std::strerror(errno);
    // With the handle cleared, the destructor's discard() does nothing.
    f_ = nullptr;
    if (!error_.empty()) {
        std::remove(temp_.c_str());
        return false;
    }
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        error_ = "cannot rename " + temp_ + " to " + path_ + ": " + std::strerror(errno);
        std::remove(temp_.c_str());
        return false;
    }
    return true;
}

void WavFile::discard() {
    if (!f_) return;
    std::fclose(f_);
    f_ = nullptr;
    std::remove(temp_.c_str());
}

}  // namespace modrender
