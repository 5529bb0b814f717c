// The card's output, at whatever rate its active voices give, turned into one
// fixed rate. Sample counts stay exact across rate changes: output sample n
// always belongs to virtual time n / outputRate, so sound captured beside
// pictures never slides against them.
//
// The filter is a Kaiser-windowed sinc in integer arithmetic, its table built
// by plain IEEE operations: the same input gives the same output bytes on
// every host and in every build (the native program and the browser page
// alike), however the input is cut into pieces. Where the processor has wider
// vectors the same integer sums are taken with them; every path gives the
// same integers, since none of its sums can overflow.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/media/unset_allocator.h"

namespace host {

// A sound's extremes before its cut to 16 bits, and how many of its samples
// the cut changed.
struct Extremes {
    int64_t highest = 0, lowest = 0;
    uint64_t clipped = 0;
    // The largest magnitude, before the cut and after it.
    int64_t peak() const { return std::max(highest, -lowest); }
    int64_t cutPeak() const { return std::max(std::min<int64_t>(highest, 32767), std::min<int64_t>(-lowest, 32768)); }
    // Another part's, as if its samples had passed here.
    void add(const Extremes& o) {
        highest = std::max(highest, o.highest);
        lowest = std::min(lowest, o.lowest);
        clipped += o.clipped;
    }
};

// Samples cut to 16 bits as the card cuts its mix, what passed them counted.
template <typename Sample>
[[gnu::always_inline]] inline void cutTo16Bits(const Sample* in, size_t count, int16_t* out, Extremes& e) {
    // In pieces whose count of cut samples fits the lanes of the sums.
    constexpr size_t kPiece = size_t(1) << 16;
    for (size_t at = 0; at < count; at += kPiece) {
        const size_t n = std::min(kPiece, count - at);
        Sample highest = 0, lowest = 0;
        uint32_t clipped = 0;
        for (size_t i = 0; i < n; ++i) {
            Sample v = in[at + i];
            highest = std::max(highest, v);
            lowest = std::min(lowest, v);
            clipped += v > 32767 || v < -32768;
            out[at + i] = int16_t(std::clamp<Sample>(v, -32768, 32767));
        }
        e.highest = std::max<int64_t>(e.highest, highest);
        e.lowest = std::min<int64_t>(e.lowest, lowest);
        e.clipped += clipped;
    }
}
// The same for the card's own 32-bit mix, on the fastest path the processor has.
void cutMixTo16Bits(const int32_t* in, size_t count, int16_t* out, Extremes& e);

class Resampler {
public:
    // The ways of taking the filter's sums, all to the same integers: plain
    // code for any processor, the same code built for AVX2, and AVX-512's
    // wider vectors with the sums in doubles (which hold them exactly).
    enum class Path { Portable, Avx2, Avx512 };
    static bool available(Path path);
    // The fastest path this processor has.
    static Path fastest();

    explicit Resampler(int outputRate) : Resampler(outputRate, fastest()) {}
    Resampler(int outputRate, Path path);

    // Threads beside the caller's for the filter's sums: given them, a long
    // stretch of output is made in as many parts at once as there are
    // threads in all, to the same integers (each frame's sum is its own, and
    // its place the same arithmetic gives).
    class Helper {
    public:
        virtual ~Helper() = default;
        // The threads beside the caller's.
        virtual unsigned threads() const = 0;
        // Runs part(1) to part(threads()) on the other threads and part(0)
        // on this one, and returns once all are done.
        virtual void all(const std::function<void(unsigned)>& part) = 0;
    };
    // None (the default) makes every frame on the caller's thread.
    void setHelper(Helper* helper) { helper_ = helper; }
    // Output frames in one stretch from which the helpers take parts.
    static constexpr uint64_t kSplitFrames = 8192;

    int outputRate() const { return outputRate_; }
    // Interleaved left/right frames at `rateHz`.
    void put(const int16_t* leftRight, size_t frames, double rateHz);
    // The card's own 32-bit mix, cut to 16 bits as cutMixTo16Bits() cuts it
    // (its extremes into `e`) and then put(): long stretches in parts at once
    // on the helpers' threads. Only where the cut changes no sample and the
    // sound goes on at the rate it had: otherwise false, and nothing of it
    // is taken (the caller cuts and puts it the usual way).
    bool putMix(const int32_t* leftRight, size_t frames, double rateHz, Extremes& e);
    // Appends what is ready to `out` (interleaved); returns the frames added.
    size_t take(std::vector<int16_t>& out);
    // The input has ended: the rest comes out, padded or cut so that the
    // whole output is exactly as long as the whole input.
    size_t finish(std::vector<int16_t>& out);

    uint64_t framesOut() const { return framesOut_; }
    // The rate of the input going in now; 0 before any.
    double inputRate() const { return rate_; }
    // The output before its cut to 16 bits: a band-limited edge overshoots.
    const Extremes& extremes() const { return extremes_; }
    double secondsIn() const { return segmentStartSeconds_ + (rate_ > 0 ? double(segmentFramesIn_) / rate_ : 0); }

    // Taps on each side of the output's position, at the input's rate, when
    // the output rate is the higher one.
    static constexpr int kHalfTaps = 12;
    // Rows of the filter table per input sample; between rows the
    // coefficients are interpolated.
    static constexpr int kPhaseBits = 8;
    static constexpr int kCoefficientBits = 30;

    // The filter for one input rate as the arithmetic defines it: output
    // frame n sits at input position n * step (32.32 fixed point) and takes
    // the 2 * halfWidth input frames around it, weighted by coefficients
    // interpolated between two of the (phases + 1) rows, each of
    // 2 * halfWidth coefficients in Q30.
    struct Filter {
        int halfWidth = 0;
        uint64_t step = 0;
        std::vector<int32_t> rows;
        int taps() const { return 2 * halfWidth; }
    };
    static Filter filter(double rateHz, int outputRate);

private:
    void openSegment(double rateHz);
    void closeSegment(std::vector<int16_t>& out);
    // Output frames while their input is there (or, at the end, for as many
    // as `limit` allows, with silence after the input).
    void produce(std::vector<int16_t>& out, bool toEnd, uint64_t limit);

    int outputRate_;
    Path path_;
    Helper* helper_ = nullptr;
    double rate_ = 0;  // of the open segment; 0 when none is open
    double segmentStartSeconds_ = 0;
    uint64_t segmentFramesIn_ = 0;
    uint64_t framesOut_ = 0;
    Extremes extremes_;

    // The open segment.
    uint64_t step_ = 0;        // input frames per output frame, 32.32 fixed point
    uint64_t segmentOut_ = 0;  // output frames made in it
    int taps_ = 0;
    // For each of the phases, the row and its distance to the next, the
    // distance split into its high part and its low 16 bits: the
    // interpolation in 32-bit lanes with nothing lost.
    std::vector<int32_t> rows_;
    // Input frames from `historyStart_` on, one channel each. Indices count
    // from the silence of halfWidth frames before the segment's first frame.
    std::vector<int16_t, Unset<int16_t>> left_, right_;
    uint64_t historyStart_ = 0;
    // Where the next output frame's first tap is, and its fraction of an input frame.
    uint64_t at_ = 0;
    uint32_t frac_ = 0;
    std::vector<int16_t> ready_;  // output waiting for take()
};

}  // namespace host
