#include "app/resampler.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace app {

namespace {

// SDL takes whole rates; the card's 617400 / N Hz often is not one. Scaling
// both sides by the denominator keeps the ratio exact.
void wholeRates(double rate, int outputRate, int& in, int& out) {
    for (int q = 1; q <= 64; ++q) {
        double scaled = rate * q;
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled) {
            in = int(std::lround(scaled));
            out = outputRate * q;
            return;
        }
    }
    in = int(std::lround(rate));
    out = outputRate;
}

}  // namespace

Resampler::Resampler(int outputRate) : outputRate_(outputRate) {}

Resampler::~Resampler() {
    if (stream_) SDL_FreeAudioStream(stream_);
}

void Resampler::openSegment(double rateHz) {
    int in = 0, out = 0;
    wholeRates(rateHz, outputRate_, in, out);
    stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, in, AUDIO_S16SYS, 2, out);
    if (!stream_) throw std::runtime_error(std::string("cannot resample the sound: ") + SDL_GetError());
    rate_ = rateHz;
    segmentFramesIn_ = 0;
}

void Resampler::closeSegment(std::vector<int16_t>& out) {
    if (!stream_) return;
    segmentStartSeconds_ = secondsIn();
    segmentFramesIn_ = 0;
    uint64_t due = uint64_t(std::llround(segmentStartSeconds_ * outputRate_));
    // The stream holds back the last few milliseconds for its filter: silence
    // pushes them out, and the count is cut to what the input's length gives.
    std::vector<int16_t> silence(size_t(std::ceil(rate_ * 0.05)) * 2, 0);
    SDL_AudioStreamPut(stream_, silence.data(), int(silence.size() * sizeof(int16_t)));
    SDL_AudioStreamFlush(stream_);
    std::vector<int16_t> tail(size_t(SDL_AudioStreamAvailable(stream_)) / sizeof(int16_t));
    int got = tail.empty() ? 0 : SDL_AudioStreamGet(stream_, tail.data(), int(tail.size() * sizeof(int16_t)));
    tail.resize(size_t(std::max(got, 0)) / sizeof(int16_t));
    SDL_FreeAudioStream(stream_);
    stream_ = nullptr;
    uint64_t have = framesOut_;
    uint64_t wanted = due > have ? due - have : 0;
    tail.resize(size_t(wanted) * 2, 0);
    out.insert(out.end(), tail.begin(), tail.end());
    framesOut_ += wanted;
}

void Resampler::put(const int16_t* lr, size_t frames, double rateHz) {
    if (frames == 0 || !(rateHz > 0)) return;
    if (stream_ && rateHz != rate_) closeSegment(pending_);
    if (!stream_) openSegment(rateHz);
    // Large blocks in pieces: the stream counts bytes in an int.
    while (frames > 0) {
        size_t n = std::min<size_t>(frames, 1u << 20);
        if (SDL_AudioStreamPut(stream_, lr, int(n * 4)) != 0)
            throw std::runtime_error(std::string("cannot resample the sound: ") + SDL_GetError());
        segmentFramesIn_ += n;
        lr += n * 2;
        frames -= n;
    }
}

size_t Resampler::take(std::vector<int16_t>& out) {
    size_t before = out.size();
    if (!pending_.empty()) {
        out.insert(out.end(), pending_.begin(), pending_.end());
        pending_.clear();
    }
    if (stream_) {
        int bytes = SDL_AudioStreamAvailable(stream_);
        if (bytes > 0) {
            size_t at = out.size();
            out.resize(at + size_t(bytes) / sizeof(int16_t));
            int got = SDL_AudioStreamGet(stream_, out.data() + at, bytes);
            out.resize(at + size_t(std::max(got, 0)) / sizeof(int16_t));
            framesOut_ += uint64_t(std::max(got, 0)) / 4;
        }
    }
    return (out.size() - before) / 2;
}

size_t Resampler::finish(std::vector<int16_t>& out) {
    size_t n = take(out);
    size_t before = out.size();
    closeSegment(out);
    return n + (out.size() - before) / 2;
}

}  // namespace app
