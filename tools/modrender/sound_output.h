// The card's output on its way to a file or the sound device: its mix taken
// before the card clips it, scaled by the gain asked for and only then cut to
// the output's width, at the rate asked for (through the resampler of
// kestel2's own capture, or at the card's own rate untouched). At a gain of
// 0 dB, 16 bits and the card's rate the output holds exactly what the card
// puts out. The mix's peak says what gain fits.
//
// At 24 bits the card's full scale sits 18 dB below the file's: room for
// eight voices each at full scale at once, so that nothing the card's mix can
// hold is ever cut at 0 dB.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/media/resampler.h"
#include "machine/core.h"

namespace modrender {

// Where the samples go: a file of one format, or the sound device.
class SoundWriter {
public:
    virtual ~SoundWriter() = default;
    virtual int bits() const { return 16; }
    // The rate, before the first sample.
    virtual bool start(int rate, std::string& error) = 0;
    virtual bool started() const = 0;
    // Interleaved left/right frames: 16-bit, or at 24 bits in int32.
    virtual bool write(const int16_t* leftRight, size_t frames) = 0;
    virtual bool write(const int32_t* /*leftRight*/, size_t /*frames*/) { return false; }
    // The rest written and the file closed under its name; why not in `error`
    // (nothing then takes the name).
    virtual bool close(std::string& error) = 0;
    // Not wanted: nothing takes the name.
    virtual void discard() = 0;
    virtual uint64_t frames() const = 0;
    virtual int rate() const = 0;
    // Why a write failed, once one did.
    virtual std::string failure() const = 0;
};

// The resampler's filter on wider samples, for 24-bit output: the same table,
// with 64-bit sums of 32-bit samples. One input rate for the whole sound.
class WideResampler {
public:
    explicit WideResampler(int outputRate) : outputRate_(outputRate) {}
    // False when the input's rate changed.
    bool put(const int32_t* leftRight, size_t frames, double rateHz);
    void take(std::vector<int32_t>& out, bool toEnd = false);
    const host::Extremes& extremes() const { return extremes_; }
    // The first frames out, which the filter makes from the silence before
    // the input, are not measured.
    void ignoreFirst(uint64_t frames) { unmeasured_ = frames; }

private:
    int outputRate_;
    double rate_ = 0;
    host::Resampler::Filter filter_;
    std::vector<int32_t> left_, right_;  // from historyStart_ on, after halfWidth frames of silence
    uint64_t historyStart_ = 0, framesIn_ = 0, framesOut_ = 0;
    uint64_t at_ = 1;
    uint32_t frac_ = 0;
    uint64_t unmeasured_ = 0;
    host::Extremes extremes_;
};

class SoundOutput final : public machine::AudioSink {
public:
    // `rate` 0 keeps the card's own rate. `gain` multiplies every sample;
    // `liveGain`, where given, is read for every block instead.
    SoundOutput(SoundWriter& out, int rate, double gain, const std::atomic<double>* liveGain = nullptr);

    void audio(const int16_t* leftRight, size_t frames, double rateHz) override;
    bool wantsWideAudio() const override { return true; }
    void wideAudio(const int32_t* leftRight, size_t frames, double rateHz) override;
    // The rest of the sound, and the output closed under its name.
    bool finish(std::string& error);

    // In batches: the resampler takes each block as it comes and makes its
    // output only at endOfBatch(), in long stretches that `helper` (where
    // given) makes half of; the sound is the same.
    void inBatches(host::Resampler::Helper* helper);
    void endOfBatch();
    // Blocks of the card's mix that came one after another at one rate, as
    // one: what wideAudio() makes of them one by one, with the cut and the
    // resampler's taking in parts at once. Only in batches, and only while
    // nothing of the mix was cut: false otherwise, with nothing taken (the
    // blocks then go to wideAudio()).
    bool wideStretch(const int32_t* leftRight, size_t frames, double rateHz);
    // Whether wideStretch() may take any.
    bool takesStretches() const;
    // The output is not wanted (the run failed or was stopped).
    void discard() { out_.discard(); }

    uint64_t frames() const { return out_.frames(); }
    int rate() const { return out_.rate(); }
    int bits() const { return out_.bits(); }
    // The largest sample the output may hold.
    int64_t fullScale() const { return bits() == 24 ? (1 << 23) - 1 : 32767; }
    // The largest sample written.
    int64_t peak() const;
    // The largest sample of the sound with the gain, before any cut to the
    // output's width (the mix's, and the resampled sound's, which an edge
    // overshoots), and how many samples went past the range and were cut.
    int64_t mixPeak() const;
    uint64_t clipped() const;
    // Why the sound stopped going out, once it did.
    const std::string& error() const { return error_; }

private:
    void take16(const int16_t* lr, size_t frames, double rateHz);
    void resampled();
    void measureUncut(const int32_t* lr, size_t frames, double rateHz, double gain);
    static constexpr size_t kHistoryFrames = 256;
    // The history may hold this many times as much before it is cut back.
    static constexpr size_t kHistorySlack = 32;
    void keepLastFrames(size_t frames);
    bool startAtCardRate(double rateHz);

    SoundWriter& out_;
    int rate_;
    double gain_;
    const std::atomic<double>* liveGain_;
    std::optional<host::Resampler> resampler_;
    std::optional<WideResampler> wide_;
    double cardRate_ = 0;
    std::vector<int64_t> gained_;
    std::vector<int16_t> scaled_, out16_;
    std::vector<int32_t> scaled32_, out32_;
    host::Extremes mix_;  // of the mix with the gain, at the output's scale
    std::optional<WideResampler> measure_;  // the sound uncut, once the mix was cut
    int64_t peakBeforeCut_ = 0;
    std::vector<int32_t> history_, wideIn_, measured_;
    std::string error_;
    bool batched_ = false;
    bool cutAhead_ = false;  // a stretch held a sample that the cut changes
};

// A sound's extremes cut to a 24-bit range, what passed it counted.
void cutTo24Bits(const int64_t* in, size_t count, int32_t* out, host::Extremes& e);

}  // namespace modrender
