/*
 * Turns 16-bit stereo samples into a WAV file on a POSIX descriptor. Samples collect in a buffer
 * as little-endian bytes; a full block, or an explicit flush, appends them to the file and then
 * rewrites the two sizes in the header. The first error is stored and stops further writes, so a
 * caller may ignore single results and learn the reason from close, which the destructor also
 * runs.
 */
#include "app/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace app {

namespace {

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Low byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
void put32(uint8_t* p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

// The sizes in the header are 32-bit: stop short of them.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - WavWriter::kHeaderBytes - 8;

// A write may take only part of the block, so it repeats from where the last one ended; an
// interrupted call is retried.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

WavWriter::~WavWriter() {
    std::string ignored;
    close(ignored);
}

bool WavWriter::fail(const std::string& why) {
    // Reads errno, so it must directly follow the failing call.
    if (error_.empty()) error_ = why + " " + path_ + ": " + std::strerror(errno);
    return false;
}

bool WavWriter::open(const std::string& path, int rate, std::string& error) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t h[kHeaderBytes] = {};
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 while there are no samples.
    put32(h + 4, 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 2);
    put32(h + 24, uint32_t(rate));
    put32(h + 28, uint32_t(rate) * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, 0);
    if (!writeAll(fd_, h, sizeof h)) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    buffer_.reserve(kBlockFrames * 4);
    return true;
}

bool WavWriter::write(const int16_t* lr, size_t frames) {
    if (fd_ < 0 || !error_.empty()) return false;
    for (size_t i = 0; i < frames * 2; ++i) {
        uint16_t v = uint16_t(lr[i]);
        buffer_.push_back(uint8_t(v));
        buffer_.push_back(uint8_t(v >> 8));
        // Checked per sample, but 48000 bytes is a multiple of 4, so a block ends on a whole
        // frame.
        if (buffer_.size() >= kBlockFrames * 4 && !flush()) return false;
    }
    return true;
}

bool WavWriter::flush() {
    if (fd_ < 0 || !error_.empty()) return false;
    if (buffer_.empty()) return true;
    uint64_t dataBytes = framesWritten_ * 4;
    size_t n = buffer_.size();
    if (dataBytes + n > kMaxDataBytes) {
        // Rounds the remaining room down to whole 4-byte frames; what fits is still written below.
        n = size_t((kMaxDataBytes - dataBytes) & ~uint64_t(3));
        if (!full_) error_ = "the WAV file " + path_ + " reached its 4 GB limit; the rest of the sound is not in it";
        full_ = true;
    }
    // Samples first, then the sizes that cover them: a stop in between leaves
    // a header that is short, never one that is long.
    if (!writeAll(fd_, buffer_.data(), n)) return fail("cannot write");
    framesWritten_ += n / 4;
    buffer_.clear();
    uint8_t sizes[4];
    uint32_t data = uint32_t(framesWritten_ * 4);
    put32(sizes, data + 36);
    // pwrite leaves the file position at the end, where the next block goes.
    if (::pwrite(fd_, sizes, 4, 4) != 4) return fail("cannot update the header of");
    put32(sizes, data);
    if (::pwrite(fd_, sizes, 4, 40) != 4) return fail("cannot update the header of");
    return !full_;
}

bool WavWriter::close(std::string& error) {
    if (fd_ < 0) {
        if (!error_.empty()) error = error_;
        return error_.empty();
    }
    // The result can be dropped because a failure stays in error_, and the descriptor must be
    // closed either way.
    flush();
    if (::close(fd_) != 0 && error_.empty()) fail("cannot write");
    fd_ = -1;
    if (!error_.empty()) error = error_;
    return error_.empty();
}

}  // namespace app
