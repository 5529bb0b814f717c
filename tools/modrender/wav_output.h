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

#include "host/media/resampler.h"
#include "host/media/wav_writer.h"
#include "machine/core.h"

namespace modrender {

class WavOutput final : public machine::AudioSink {
public:
    // `rate` 0 keeps the card's own rate. `gain` multiplies every sample.
    WavOutput(host::WavWriter& wav, int rate, double gain);

    void audio(const int16_t* leftRight, size_t frames, double rateHz) override;
    bool wantsWideAudio() const override { return true; }
    void wideAudio(const int32_t* leftRight, size_t frames, double rateHz) override;
    // The rest of the sound, and the file closed under its name.
    bool finish(std::string& error);

    uint64_t frames() const { return wav_.framesWritten(); }
    int rate() const { return wav_.rate(); }
    // The largest sample written.
    int peak() const { return int((resampler_ ? resampler_->extremes() : mix_).cutPeak()); }
    // The largest sample of the sound with the gain, before any cut to 16
    // bits (the mix's, and the resampled sound's, which an edge overshoots),
    // and how many samples went past the range and were cut.
    int64_t mixPeak() const;
    uint64_t clipped() const { return mix_.clipped + (resampler_ ? resampler_->extremes().clipped : 0); }

private:
    void take(const int16_t* lr, size_t frames, double rateHz);

    host::WavWriter& wav_;
    int rate_;
    double gain_;
    std::optional<host::Resampler> resampler_;
    double cardRate_ = 0;
    std::vector<int64_t> gained_;
    std::vector<int16_t> scaled_, out_;
    host::Extremes mix_;  // of the mix with the gain
    std::string error_;
};

}  // namespace modrender
