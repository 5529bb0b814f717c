#include "host/media/wav_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace host {

namespace {

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

// The sizes in the header are 32-bit: stop short of them.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - WavWriter::kHeaderBytes - 8;
// The sizes of a WAV whose length is not known when its header goes out.
constexpr uint32_t kStreamed = 0xFFFFFFFFu;

}  // namespace

WavWriter::~WavWriter() {
    // What was written is kept, as when the run ends on its own.
    std::string ignored;
    close(ignored);
}

bool WavWriter::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
}

bool WavWriter::open(const std::string& path, int rate, std::string& error, const std::vector<std::string>& inputs) {
    return open(path, error, inputs) && start(rate, error);
}

bool WavWriter::open(const std::string& path, std::string& error, const std::vector<std::string>& inputs) {
    discard();
    error_.clear();
    rate_ = 0;
    framesWritten_ = 0;
    full_ = false;
    buffer_.clear();
    return out_.open(path, error, inputs);
}

bool WavWriter::start(int rate, std::string& error) {
    uint8_t h[kHeaderBytes] = {};
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, out_.seekable() ? 36 : kStreamed);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 2);
    put32(h + 24, uint32_t(rate));
    put32(h + 28, uint32_t(rate) * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, out_.seekable() ? 0 : kStreamed);
    if (!out_.write(h, sizeof h, error)) {
        out_.discard();
        return false;
    }
    rate_ = rate;
    buffer_.reserve(blockFrames_ * 4);
    return true;
}

bool WavWriter::write(const int16_t* lr, size_t frames) {
    if (!out_.isOpen() || !started() || !error_.empty()) return false;
    for (size_t samples = frames * 2; samples > 0;) {
        // As much as the block has room for (a whole frame at least: the
        // buffer holds whole frames and is never left full).
        size_t at = buffer_.size();
        size_t n = std::min(samples, (blockFrames_ * 4 - at) / 2);
        buffer_.resize(at + n * 2);
        uint8_t* p = buffer_.data() + at;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(p, lr, n * 2);
        } else {
            for (size_t i = 0; i < n; ++i) {
                uint16_t v = uint16_t(lr[i]);
                p[2 * i] = uint8_t(v);
                p[2 * i + 1] = uint8_t(v >> 8);
            }
        }
        lr += n;
        samples -= n;
        if (buffer_.size() >= blockFrames_ * 4 && !flush()) return false;
    }
    return true;
}

bool WavWriter::flush() {
    if (!out_.isOpen() || !error_.empty()) return false;
    if (buffer_.empty()) return true;
    uint64_t dataBytes = framesWritten_ * 4;
    size_t n = buffer_.size();
    if (dataBytes + n > kMaxDataBytes) {
        n = size_t((kMaxDataBytes - dataBytes) & ~uint64_t(3));
        if (!full_) error_ = "the WAV file " + out_.path() + " reached its 4 GB limit; the rest of the sound is not in it";
        full_ = true;
    }
    // Samples first, then the sizes that cover them: a stop in between leaves
    // a header that is short, never one that is long.
    std::string why;
    if (!out_.write(buffer_.data(), n, why)) return fail(why);
    framesWritten_ += n / 4;
    buffer_.clear();
    if (out_.seekable()) {
        uint8_t sizes[4];
        uint32_t data = uint32_t(framesWritten_ * 4);
        put32(sizes, data + 36);
        if (!out_.writeAt(sizes, 4, 4, why)) return fail(why);
        put32(sizes, data);
        if (!out_.writeAt(sizes, 4, 40, why)) return fail(why);
    }
    return !full_;
}

bool WavWriter::close(std::string& error) {
    if (!out_.isOpen()) {
        if (!error_.empty()) error = error_;
        return error_.empty();
    }
    flush();
    std::string why;
    // Whatever was written stays: a capture that filled the disk still plays.
    if (!out_.commit(why)) fail(why);
    if (!error_.empty()) error = error_;
    return error_.empty();
}

void WavWriter::discard() {
    buffer_.clear();
    out_.discard();
}

}  // namespace host
