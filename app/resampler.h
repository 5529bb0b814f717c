// The card's output, at whatever rate its active voices give, turned into one
// fixed rate. Sample counts stay exact across rate changes: output sample n
// always belongs to virtual time n / outputRate, so sound captured beside
// pictures never slides against them.
//
// The filter is a Kaiser-windowed sinc in integer arithmetic, its table built
// by plain IEEE operations: the same input gives the same output bytes on
// every host and in every build (the native program and the browser page
// alike), however the input is cut into pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace app {

class Resampler {
public:
    explicit Resampler(int outputRate);

    int outputRate() const { return outputRate_; }
    // Interleaved left/right frames at `rateHz`.
    void put(const int16_t* leftRight, size_t frames, double rateHz);
    // Appends what is ready to `out` (interleaved); returns the frames added.
    size_t take(std::vector<int16_t>& out);
    // The input has ended: the rest comes out, padded or cut so that the
    // whole output is exactly as long as the whole input.
    size_t finish(std::vector<int16_t>& out);

    uint64_t framesOut() const { return framesOut_; }
    // The largest output sample before the cut to 16 bits, and how many
    // samples went past them.
    int64_t peak() const { return peak_; }
    uint64_t clipped() const { return clipped_; }
    double secondsIn() const { return segmentStartSeconds_ + (rate_ > 0 ? double(segmentFramesIn_) / rate_ : 0); }

    // Taps on each side of the output's position, at the input's rate, when
    // the output rate is the higher one.
    static constexpr int kHalfTaps = 12;
    // Rows of the filter table per input sample; between rows the
    // coefficients are interpolated.
    static constexpr int kPhaseBits = 8;

private:
    void openSegment(double rateHz);
    void closeSegment(std::vector<int16_t>& out);
    // Output frames while their input is there (or, at the end, for as many
    // as `limit` allows, with silence after the input).
    void produce(std::vector<int16_t>& out, bool toEnd, uint64_t limit);

    int outputRate_;
    double rate_ = 0;  // of the open segment; 0 when none is open
    double segmentStartSeconds_ = 0;
    uint64_t segmentFramesIn_ = 0;
    uint64_t framesOut_ = 0;
    int64_t peak_ = 0;
    uint64_t clipped_ = 0;

    // The open segment.
    uint64_t step_ = 0;        // input frames per output frame, 32.32 fixed point
    uint64_t segmentOut_ = 0;  // output frames made in it
    int halfWidth_ = 0;        // taps each side
    std::vector<int32_t> table_;  // (phases + 1) rows of 2 * halfWidth_ coefficients, Q30
    std::vector<int16_t> history_;  // input frames from `historyStart_` on, interleaved
    uint64_t historyStart_ = 0;
    std::vector<int16_t> ready_;  // output waiting for take()
};

}  // namespace app
