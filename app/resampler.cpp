#include "app/resampler.h"

#include <algorithm>
#include <cmath>

#include "tools/common/exact_math.h"

namespace app {

namespace {

constexpr int kPhases = 1 << Resampler::kPhaseBits;
constexpr int kCoefficientBits = 30;
// The pass band ends a little below the lower of the two Nyquist rates; the
// window's transition takes up the rest.
constexpr double kPassBand = 0.9;
constexpr double kKaiserBeta = 7.5;

// The modified Bessel function of order zero, by its series.
double besselI0(double x) {
    double term = 1, sum = 1, q = x * x / 4;
    for (int k = 1; k < 60 && term > sum * 1e-17; ++k) {
        term *= q / (double(k) * double(k));
        sum += term;
    }
    return sum;
}

}  // namespace

Resampler::Resampler(int outputRate) : outputRate_(outputRate) {}

void Resampler::openSegment(double rateHz) {
    rate_ = rateHz;
    segmentFramesIn_ = 0;
    segmentOut_ = 0;
    step_ = uint64_t(std::llround(rateHz / outputRate_ * 4294967296.0));
    // Going down in rate the filter has to cut lower, and so reaches further.
    double scale = std::min(1.0, double(outputRate_) / rateHz);
    halfWidth_ = int(std::ceil(kHalfTaps / scale));
    double cutoff = 0.5 * scale * kPassBand;  // cycles per input sample
    const int taps = 2 * halfWidth_;
    const double i0Beta = besselI0(kKaiserBeta);
    table_.assign(size_t(kPhases + 1) * size_t(taps), 0);
    std::vector<double> row(static_cast<size_t>(taps));
    for (int q = 0; q <= kPhases; ++q) {
        double sum = 0;
        for (int j = 0; j < taps; ++j) {
            double t = double(j - halfWidth_ + 1) - double(q) / kPhases;
            double x = t / halfWidth_;
            double window = x * x < 1 ? besselI0(kKaiserBeta * std::sqrt(1 - x * x)) / i0Beta : 0;
            double u = 2 * cutoff * t;
            double sinc = u == 0 ? 1 : exactmath::dsin(exactmath::kPi * u) / (exactmath::kPi * u);
            row[size_t(j)] = 2 * cutoff * sinc * window;
            sum += row[size_t(j)];
        }
        // Each row on its own passes a constant through unchanged.
        for (int j = 0; j < taps; ++j)
            table_[size_t(q) * size_t(taps) + size_t(j)] =
                int32_t(std::llround(row[size_t(j)] / sum * double(1 << kCoefficientBits)));
    }
    // Before the segment's first frame the filter sees silence.
    history_.assign(size_t(halfWidth_) * 2, 0);
    historyStart_ = 0;
}

void Resampler::produce(std::vector<int16_t>& out, bool toEnd, uint64_t limit) {
    const int taps = 2 * halfWidth_;
    // history_ holds input frames from historyStart_ - halfWidth_ on (the
    // first of them the silence before the segment).
    while (!toEnd || segmentOut_ < limit) {
        const uint64_t have = historyStart_ + history_.size() / 2;  // in those shifted indices
        uint64_t p = segmentOut_ * step_;
        uint64_t i = p >> 32;
        // Taps from input i - halfWidth_ + 1 to i + halfWidth_, which in the
        // shifted indices are i + 1 ... i + taps.
        if (i + uint64_t(taps) >= have) {
            if (!toEnd) break;
            // Past the input: silence comes after it.
            history_.resize(history_.size() + size_t(taps) * 2, 0);
            continue;
        }
        uint32_t frac = uint32_t(p);
        uint32_t q = frac >> (32 - kPhaseBits);
        int64_t within = int64_t((frac >> (16 - kPhaseBits)) & 0xFFFF);
        const int32_t* a = &table_[size_t(q) * size_t(taps)];
        const int32_t* b = a + taps;
        const int16_t* x = &history_[size_t(i + 1 - historyStart_) * 2];
        int64_t left = 0, right = 0;
        for (int j = 0; j < taps; ++j) {
            int64_t c = a[j] + (((int64_t(b[j]) - a[j]) * within) >> 16);
            left += c * x[2 * j];
            right += c * x[2 * j + 1];
        }
        constexpr int64_t half = int64_t(1) << (kCoefficientBits - 1);
        for (int64_t v : {(left + half) >> kCoefficientBits, (right + half) >> kCoefficientBits}) {
            // A band-limited edge overshoots: what passed 16 bits is counted, then cut.
            int64_t magnitude = v < 0 ? -v : v;
            if (magnitude > peak_) peak_ = magnitude;
            if (v > 32767 || v < -32768) ++clipped_;
            out.push_back(int16_t(std::clamp<int64_t>(v, -32768, 32767)));
        }
        ++segmentOut_;
        ++framesOut_;
    }
    // What no later output needs any more goes.
    uint64_t firstNeeded = (segmentOut_ * step_ >> 32) + 1;
    if (firstNeeded > historyStart_ + 4096) {
        size_t drop = size_t(firstNeeded - historyStart_);
        drop = std::min(drop, history_.size() / 2);
        history_.erase(history_.begin(), history_.begin() + std::ptrdiff_t(drop * 2));
        historyStart_ += drop;
    }
}

void Resampler::closeSegment(std::vector<int16_t>& out) {
    if (rate_ <= 0) return;
    segmentStartSeconds_ = secondsIn();
    segmentFramesIn_ = 0;
    uint64_t due = uint64_t(std::llround(segmentStartSeconds_ * outputRate_));
    // The filter's tail rings out into silence, up to the frame that the
    // input's length gives; output already past it stays (it is out).
    if (due > framesOut_) produce(out, true, segmentOut_ + (due - framesOut_));
    rate_ = 0;
    history_.clear();
    table_.clear();
}

void Resampler::put(const int16_t* lr, size_t frames, double rateHz) {
    if (frames == 0 || !(rateHz > 0)) return;
    if (rate_ > 0 && rateHz != rate_) closeSegment(ready_);
    if (rate_ <= 0) openSegment(rateHz);
    history_.insert(history_.end(), lr, lr + frames * 2);
    segmentFramesIn_ += frames;
}

size_t Resampler::take(std::vector<int16_t>& out) {
    size_t before = out.size();
    out.insert(out.end(), ready_.begin(), ready_.end());
    ready_.clear();
    if (rate_ > 0) produce(out, false, 0);
    return (out.size() - before) / 2;
}

size_t Resampler::finish(std::vector<int16_t>& out) {
    size_t before = out.size();
    take(out);
    closeSegment(out);
    return (out.size() - before) / 2;
}

}  // namespace app
