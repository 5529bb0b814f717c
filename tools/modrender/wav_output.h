// The card's output on its way to a WAV file: its mix taken before the card
// clips it, scaled by the gain asked for and only then cut to 16 bits, at the
// rate asked for (through the resampler of kestel2's own capture, or at the
// card's own rate untouched). At a gain of 0 dB and the card's rate the file
// holds exactly what the card puts out. The mix's peak says what gain fits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/resampler.h"
#include "app/wav_writer.h"
#include "machine/core.h"

namespace modrender {

class WavOutput final : public machine::AudioSink {
public:
    // `rate` 0 keeps the card's own rate. `gain` multiplies every sample.
    WavOutput(app::WavWriter& wav, int rate, double gain);

    void audio(const int16_t* leftRight, size_t frames, double rateHz) override;
    bool wantsWideAudio() const override { return true; }
    void wideAudio(const int32_t* leftRight, size_t frames, double rateHz) override;
    // The rest of the sound, and the file closed under its name.
    bool finish(std::string& error);

    uint64_t frames() const { return wav_.framesWritten(); }
    int rate() const { return wav_.rate(); }
    // The largest sample written.
    int peak() const { return peak_; }
    // The largest sample of the sound with the gain, before any cut to 16
    // bits (the mix's, and the resampled sound's, which an edge overshoots),
    // and how many samples went past the range and were cut.
    int64_t mixPeak() const;
    uint64_t clipped() const { return clipped_ + (resampler_ ? resampler_->clipped() : 0); }

private:
    void take(const int16_t* lr, size_t frames, double rateHz);
    void write(const int16_t* lr, size_t frames);

    app::WavWriter& wav_;
    int rate_;
    double gain_;
    std::optional<app::Resampler> resampler_;
    double cardRate_ = 0;
    std::vector<int16_t> scaled_, out_;
    int peak_ = 0;
    int64_t mixPeak_ = 0;
    uint64_t clipped_ = 0;
    std::string error_;
};

}  // namespace modrender
