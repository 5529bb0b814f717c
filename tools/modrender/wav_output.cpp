#include "tools/modrender/wav_output.h"

#include <algorithm>
#include <cmath>

namespace modrender {

WavOutput::WavOutput(host::WavWriter& wav, int rate, double gain) : wav_(wav), rate_(rate), gain_(gain) {
    if (rate_ > 0) resampler_.emplace(rate_);
}

int64_t WavOutput::mixPeak() const {
    if (!resampler_) return mix_.peak();
    // The resampler saw the mix already cut: its overshoot, on the mix whole.
    double uncut = double(std::max<int64_t>(mix_.peak(), 32767)) / 32767.0;
    return std::max(mix_.peak(), int64_t(std::llround(double(resampler_->extremes().peak()) * uncut)));
}

void WavOutput::wideAudio(const int32_t* lr, size_t frames, double rateHz) {
    if (!error_.empty() || frames == 0) return;
    scaled_.resize(frames * 2);
    if (gain_ == 1.0) {
        // At 0 dB the card's own integers, cut as the card cuts them.
        host::cutMixTo16Bits(lr, frames * 2, scaled_.data(), mix_);
    } else {
        gained_.resize(frames * 2);
        for (size_t i = 0; i < frames * 2; ++i) gained_[i] = int64_t(std::llround(double(lr[i]) * gain_));
        host::cutTo16Bits(gained_.data(), frames * 2, scaled_.data(), mix_);
    }
    take(scaled_.data(), frames, rateHz);
}

// The card's output already cut to 16 bits (no card mix came): the gain on it.
void WavOutput::audio(const int16_t* lr, size_t frames, double rateHz) {
    if (!error_.empty() || frames == 0) return;
    std::vector<int32_t> wide(lr, lr + frames * 2);
    wideAudio(wide.data(), frames, rateHz);
}

void WavOutput::take(const int16_t* lr, size_t frames, double rateHz) {
    if (resampler_) {
        resampler_->put(lr, frames, rateHz);
        out_.clear();
        resampler_->take(out_);
        wav_.write(out_.data(), out_.size() / 2);
        return;
    }
    // The card's own rate: the header needs it before the first sample, and a
    // WAV file has only one.
    if (cardRate_ == 0) {
        cardRate_ = rateHz;
        if (!wav_.start(int(std::lround(rateHz)), error_)) return;
    } else if (rateHz != cardRate_) {
        error_ = "the card changed its output rate during the run, which one WAV file cannot hold; give --rate";
        return;
    }
    wav_.write(lr, frames);
}

bool WavOutput::finish(std::string& error) {
    if (resampler_ && error_.empty()) {
        out_.clear();
        resampler_->finish(out_);
        wav_.write(out_.data(), out_.size() / 2);
    }
    // No sound ever came at the card's own rate: an empty file at the rate
    // its 20 voices give.
    if (!wav_.started() && error_.empty()) wav_.start(30870, error_);
    if (!error_.empty()) {
        error = error_;
        wav_.discard();
        return false;
    }
    return wav_.close(error);
}

}  // namespace modrender
