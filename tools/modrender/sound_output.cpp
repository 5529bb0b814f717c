#include "tools/modrender/sound_output.h"

#include <algorithm>
#include <cmath>

namespace modrender {

namespace {

constexpr int64_t k24Max = (1 << 23) - 1, k24Min = -(1 << 23);
// The card's mix at 24 bits: 18 dB of room above its 16-bit full scale.
constexpr int kWideShift = 5;

}  // namespace

void cutTo24Bits(const int64_t* in, size_t count, int32_t* out, host::Extremes& e) {
    for (size_t i = 0; i < count; ++i) {
        int64_t v = in[i];
        e.highest = std::max(e.highest, v);
        e.lowest = std::min(e.lowest, v);
        e.clipped += v > k24Max || v < k24Min;
        out[i] = int32_t(std::clamp(v, k24Min, k24Max));
    }
}

bool WideResampler::put(const int32_t* lr, size_t frames, double rateHz) {
    if (frames == 0) return true;
    if (rate_ == 0) {
        rate_ = rateHz;
        filter_ = host::Resampler::filter(rateHz, outputRate_);
        left_.assign(size_t(filter_.halfWidth), 0);
        right_.assign(size_t(filter_.halfWidth), 0);
    } else if (rateHz != rate_) {
        return false;
    }
    for (size_t i = 0; i < frames; ++i) {
        left_.push_back(lr[2 * i]);
        right_.push_back(lr[2 * i + 1]);
    }
    framesIn_ += frames;
    return true;
}

void WideResampler::take(std::vector<int32_t>& out, bool toEnd) {
    if (rate_ == 0) return;
    const uint64_t taps = uint64_t(filter_.taps());
    // As long as the input is, in output frames.
    const uint64_t due = uint64_t(std::llround(double(framesIn_) * outputRate_ / rate_));
    std::vector<int64_t> sums;
    for (;;) {
        uint64_t have = historyStart_ + left_.size();
        if (at_ + taps > have) {
            if (!toEnd || framesOut_ >= due) break;
            left_.resize(left_.size() + taps, 0);  // silence after the input
            right_.resize(right_.size() + taps, 0);
            continue;
        }
        if (toEnd && framesOut_ >= due) break;
        // The coefficient between two rows of the table, w / 2^16 of the way.
        const size_t q = frac_ >> (32 - host::Resampler::kPhaseBits);
        const int64_t w = (frac_ >> (16 - host::Resampler::kPhaseBits)) & 0xFFFF;
        const int32_t* a = &filter_.rows[q * taps];
        const int32_t* b = a + taps;  // the table has a row past the last phase
        const int32_t* x = &left_[size_t(at_ - historyStart_)];
        const int32_t* y = &right_[size_t(at_ - historyStart_)];
        int64_t l = 0, r = 0;
        for (uint64_t j = 0; j < taps; ++j) {
            int64_t c = a[j] + (((int64_t(b[j]) - a[j]) * w) >> 16);
            l += c * x[j];
            r += c * y[j];
        }
        constexpr int64_t half = int64_t(1) << (host::Resampler::kCoefficientBits - 1);
        int64_t v[2] = {(l + half) >> host::Resampler::kCoefficientBits, (r + half) >> host::Resampler::kCoefficientBits};
        int32_t cut[2];
        host::Extremes unmeasured;
        cutTo24Bits(v, 2, cut, framesOut_ < unmeasured_ ? unmeasured : extremes_);
        out.push_back(cut[0]);
        out.push_back(cut[1]);
        ++framesOut_;
        uint64_t next = uint64_t(frac_) + uint32_t(filter_.step);
        frac_ = uint32_t(next);
        at_ += (filter_.step >> 32) + (next >> 32);
    }
    if (at_ > historyStart_ + 4096) {
        size_t drop = std::min(size_t(at_ - historyStart_), left_.size());
        left_.erase(left_.begin(), left_.begin() + std::ptrdiff_t(drop));
        right_.erase(right_.begin(), right_.begin() + std::ptrdiff_t(drop));
        historyStart_ += drop;
    }
}

SoundOutput::SoundOutput(SoundWriter& out, int rate, double gain, const std::atomic<double>* liveGain)
    : out_(out), rate_(rate), gain_(gain), liveGain_(liveGain) {
    if (rate_ > 0) {
        if (out_.bits() == 24) wide_.emplace(rate_);
        else resampler_.emplace(rate_);
    }
}

int64_t SoundOutput::peak() const {
    if (bits() == 24) {
        host::Extremes e = wide_ ? wide_->extremes() : mix_;
        return std::min(e.peak(), k24Max);
    }
    return (resampler_ ? resampler_->extremes() : mix_).cutPeak();
}

int64_t SoundOutput::mixPeak() const {
    if (wide_) return std::max(mix_.peak(), wide_->extremes().peak());
    if (measure_) return std::max({mix_.peak(), peakBeforeCut_, measure_->extremes().peak()});
    if (!resampler_) return mix_.peak();
    // The resampler saw the mix already cut: its overshoot, on the mix whole.
    double uncut = double(std::max<int64_t>(mix_.peak(), 32767)) / 32767.0;
    return std::max(mix_.peak(), int64_t(std::llround(double(resampler_->extremes().peak()) * uncut)));
}

uint64_t SoundOutput::clipped() const {
    return mix_.clipped + (resampler_ ? resampler_->extremes().clipped : 0) + (wide_ ? wide_->extremes().clipped : 0);
}

bool SoundOutput::startAtCardRate(double rateHz) {
    // The card's own rate: the header needs it before the first sample, and a
    // file has only one.
    if (cardRate_ == 0) {
        cardRate_ = rateHz;
        return out_.start(int(std::lround(rateHz)), error_);
    }
    if (rateHz != cardRate_) {
        error_ = "the card changed its output rate during the run, which one file cannot hold; give --rate";
        return false;
    }
    return true;
}

void SoundOutput::wideAudio(const int32_t* lr, size_t frames, double rateHz) {
    if (!error_.empty() || frames == 0) return;
    const double gain = liveGain_ ? liveGain_->load(std::memory_order_relaxed) : gain_;
    const size_t n = frames * 2;
    if (out_.bits() == 24) {
        gained_.resize(n);
        if (gain == 1.0) {
            for (size_t i = 0; i < n; ++i) gained_[i] = int64_t(lr[i]) * (1 << kWideShift);
        } else {
            for (size_t i = 0; i < n; ++i) gained_[i] = std::llround(double(lr[i]) * (1 << kWideShift) * gain);
        }
        if (wide_) {
            // The resampler takes the sound whole (the card's mix times the
            // largest gain fits 32 bits) and cuts what it makes.
            scaled32_.resize(n);
            for (size_t i = 0; i < n; ++i) {
                int64_t v = gained_[i];
                mix_.highest = std::max(mix_.highest, v);
                mix_.lowest = std::min(mix_.lowest, v);
                scaled32_[i] = int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
            }
            if (!wide_->put(scaled32_.data(), frames, rateHz)) {
                error_ = "the card changed its output rate during the run, which the 24-bit resampler does not follow";
                return;
            }
            out32_.clear();
            wide_->take(out32_);
            if (!out_.write(out32_.data(), out32_.size() / 2)) error_ = "the output stopped taking samples";
            return;
        }
        scaled32_.resize(n);
        cutTo24Bits(gained_.data(), n, scaled32_.data(), mix_);
        if (startAtCardRate(rateHz) && !out_.write(scaled32_.data(), frames)) error_ = "the output stopped taking samples";
        return;
    }
    scaled_.resize(n);
    if (gain == 1.0) {
        // At 0 dB the card's own integers, cut as the card cuts them.
        host::cutMixTo16Bits(lr, n, scaled_.data(), mix_);
    } else {
        gained_.resize(n);
        for (size_t i = 0; i < n; ++i) gained_[i] = int64_t(std::llround(double(lr[i]) * gain));
        host::cutTo16Bits(gained_.data(), n, scaled_.data(), mix_);
    }
    if (resampler_) measureUncut(lr, frames, rateHz, gain);
    take16(scaled_.data(), frames, rateHz);
}

// Once the mix is cut, the resampler's overshoot on what is left says
// nothing of the sound's own: from then on the sound whole goes through the
// same filter too, only to be measured, starting from the frames just before.
void SoundOutput::measureUncut(const int32_t* lr, size_t frames, double rateHz, double gain) {
    if (!measure_ && mix_.clipped > 0) {
        // The resampler's peak on what came before this block, all of it made.
        if (batched_) resampled();
        peakBeforeCut_ = resampler_->extremes().peak();
        keepLastFrames(kHistoryFrames);
        measure_.emplace(rate_);
        measure_->ignoreFirst(uint64_t(std::ceil(double(history_.size() / 2) * rate_ / rateHz)) + 64);
        measure_->put(history_.data(), history_.size() / 2, rateHz);
        history_.clear();
    }
    // Until then only the frames just before are kept, for a measure that may start.
    size_t from = measure_ ? 0 : frames - std::min(frames, kHistoryFrames);
    std::vector<int32_t>& to = measure_ ? wideIn_ : history_;
    if (measure_) to.clear();
    const size_t at = to.size();
    to.resize(at + 2 * (frames - from));
    int32_t* out = to.data() + at;
    if (gain == 1.0) {
        std::copy(lr + 2 * from, lr + 2 * frames, out);
    } else {
        for (size_t i = 2 * from; i < 2 * frames; ++i)
            *out++ = int32_t(std::clamp<int64_t>(gained_[i], INT32_MIN, INT32_MAX));
    }
    if (measure_) {
        if (measure_->put(wideIn_.data(), frames, rateHz)) {
            measured_.clear();
            measure_->take(measured_);
        }
        return;
    }
    // The frames before the last ones go only now and then, many blocks' worth at once.
    if (history_.size() > 2 * kHistoryFrames * kHistorySlack) keepLastFrames(kHistoryFrames);
}

void SoundOutput::keepLastFrames(size_t frames) {
    if (history_.size() > 2 * frames) history_.erase(history_.begin(), history_.end() - std::ptrdiff_t(2 * frames));
}

// The card's output already cut to 16 bits (no card mix came): the gain on it.
void SoundOutput::audio(const int16_t* lr, size_t frames, double rateHz) {
    if (!error_.empty() || frames == 0) return;
    std::vector<int32_t> wide(lr, lr + frames * 2);
    wideAudio(wide.data(), frames, rateHz);
}

void SoundOutput::take16(const int16_t* lr, size_t frames, double rateHz) {
    if (resampler_) {
        resampler_->put(lr, frames, rateHz);
        if (!batched_) resampled();
        return;
    }
    if (startAtCardRate(rateHz) && !out_.write(lr, frames)) error_ = "the output stopped taking samples";
}

// What the resampler can make of its input so far, to the output.
void SoundOutput::resampled() {
    out16_.clear();
    resampler_->take(out16_);
    if (!out_.write(out16_.data(), out16_.size() / 2)) error_ = "the output stopped taking samples";
}

void SoundOutput::inBatches(host::Resampler::Helper* helper) {
    if (!resampler_) return;
    batched_ = true;
    resampler_->setHelper(helper);
}

bool SoundOutput::takesStretches() const {
    // Once the cut changes a sample ahead, the blocks from there on are
    // measured uncut (measureUncut), one by one.
    return batched_ && resampler_ && out_.bits() == 16 && !liveGain_ && gain_ == 1.0 && !measure_ && !cutAhead_ &&
           error_.empty();
}

bool SoundOutput::wideStretch(const int32_t* lr, size_t frames, double rateHz) {
    if (!takesStretches() || frames == 0) return false;
    // The first block at a rate opens it.
    if (resampler_->inputRate() != rateHz) return false;
    if (!resampler_->putMix(lr, frames, rateHz, mix_)) {
        cutAhead_ = true;
        return false;
    }
    // The frames just before, kept as measureUncut keeps them.
    const size_t from = frames - std::min(frames, kHistoryFrames);
    history_.insert(history_.end(), lr + 2 * from, lr + 2 * frames);
    if (history_.size() > 2 * kHistoryFrames * kHistorySlack) keepLastFrames(kHistoryFrames);
    return true;
}

void SoundOutput::endOfBatch() {
    if (batched_ && error_.empty()) resampled();
}

bool SoundOutput::finish(std::string& error) {
    if (error_.empty()) {
        if (resampler_) {
            out16_.clear();
            resampler_->finish(out16_);
            out_.write(out16_.data(), out16_.size() / 2);
        } else if (wide_) {
            out32_.clear();
            wide_->take(out32_, true);
            out_.write(out32_.data(), out32_.size() / 2);
        }
        if (measure_) {
            measured_.clear();
            measure_->take(measured_, true);
        }
    }
    // No sound ever came: an empty file at the rate asked for, or at the one
    // the card's 20 voices give.
    if (!out_.started() && error_.empty()) out_.start(rate_ > 0 ? rate_ : 30870, error_);
    if (!error_.empty()) {
        error = out_.failure().empty() ? error_ : out_.failure();
        out_.discard();
        return false;
    }
    return out_.close(error);
}

}  // namespace modrender
