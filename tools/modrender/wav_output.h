// The card's output on its way to a WAV file: scaled by the gain asked for,
// at the rate asked for (through the resampler of kestel2's own capture, or
// at the card's own rate untouched), with the peak of what was written.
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
    // The rest of the sound, and the file closed under its name.
    bool finish(std::string& error);

    uint64_t frames() const { return wav_.framesWritten(); }
    int rate() const { return wav_.rate(); }
    int peak() const { return peak_; }
    // Samples that the gain took past the range of 16 bits, cut there.
    uint64_t clipped() const { return clipped_; }

private:
    void write(const int16_t* lr, size_t frames);

    app::WavWriter& wav_;
    int rate_;
    double gain_;
    std::optional<app::Resampler> resampler_;
    double cardRate_ = 0;
    std::vector<int16_t> scaled_, out_;
    int peak_ = 0;
    uint64_t clipped_ = 0;
    std::string error_;
};

}  // namespace modrender
