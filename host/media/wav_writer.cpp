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

WavWriter::~WavWriter() { discard(); }

bool WavWriter::fail(const std::string& why) {
    // A failed write outweighs the limit: the file is not whole then.
    if (error_.empty() || !writeFailed_) error_ = why;
    writeFailed_ = true;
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
    writeFailed_ = false;
    headerSent_ = false;
    buffer_.clear();
    return out_.open(path, error, inputs);
}

bool WavWriter::start(int rate, std::string& error) {
    uint8_t* h = header_;
    std::memset(h, 0, kHeaderBytes);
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
    // A file shows at once whether it takes anything; a stream waits for its
    // first samples (see the header).
    if (out_.seekable()) {
        if (!out_.write(h, kHeaderBytes, error)) {
            out_.discard();
            return false;
        }
        headerSent_ = true;
    }
    rate_ = rate;
    buffer_.reserve(blockFrames_ * 4 + kHeaderBytes);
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
    if (!out_.isOpen() || !started() || writeFailed_ || full_) return false;
    if (buffer_.empty() && headerSent_) return true;
    uint64_t dataBytes = framesWritten_ * 4;
    size_t n = buffer_.size();
    if (dataBytes + n > kMaxDataBytes) {
        n = size_t((kMaxDataBytes - dataBytes) & ~uint64_t(3));
        if (!full_) error_ = "the WAV file " + out_.name() + " reached its 4 GB limit; the rest of the sound is not in it";
        full_ = true;
    }
    std::string why;
    if (!headerSent_) {
        // The stream's header and its first samples in one write.
        buffer_.insert(buffer_.begin(), header_, header_ + kHeaderBytes);
        bool sent = out_.write(buffer_.data(), kHeaderBytes + n, why);
        buffer_.erase(buffer_.begin(), buffer_.begin() + kHeaderBytes);
        if (!sent) return fail(why);
        headerSent_ = true;
    } else if (!out_.write(buffer_.data(), n, why)) {
        return fail(why);
    }
    // Samples first, then the sizes that cover them: a stop in between leaves
    // a header that is short, never one that is long.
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
    // A file that a failed write left short does not take the name. One that
    // reached the format's limit is whole up to there, and is kept, the limit
    // said.
    std::string why;
    if (!writeFailed_ && !out_.commit(why)) fail(why);
    if (writeFailed_) out_.discard();
    if (!error_.empty()) error = error_;
    return error_.empty();
}

void WavWriter::discard() {
    buffer_.clear();
    out_.discard();
}

}  // namespace host
