// The card's output, at whatever rate its active voices give, turned into one
// fixed rate by SDL's own audio stream. Sample counts stay exact across rate
// changes: output sample n always belongs to virtual time n / outputRate, so
// sound captured beside pictures never slides against them.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace app {

class Resampler {
public:
    explicit Resampler(int outputRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    int outputRate() const { return outputRate_; }
    // Interleaved left/right frames at `rateHz`.
    void put(const int16_t* leftRight, size_t frames, double rateHz);
    // Appends what is ready to `out` (interleaved); returns the frames added.
    size_t take(std::vector<int16_t>& out);
    // The input has ended: the rest comes out, padded or cut so that the
    // whole output is exactly as long as the whole input.
    size_t finish(std::vector<int16_t>& out);

    uint64_t framesOut() const { return framesOut_; }
    double secondsIn() const { return segmentStartSeconds_ + (rate_ > 0 ? double(segmentFramesIn_) / rate_ : 0); }

private:
    void closeSegment(std::vector<int16_t>& out);
    void openSegment(double rateHz);

    int outputRate_;
    SDL_AudioStream* stream_ = nullptr;
    double rate_ = 0;
    double segmentStartSeconds_ = 0;
    uint64_t segmentFramesIn_ = 0;
    uint64_t framesOut_ = 0;
    std::vector<int16_t> pending_;  // closing output waiting for take()
};

}  // namespace app
