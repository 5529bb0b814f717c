// The capture files of a run: PNG frames and a WAV file of its sound.
#pragma once

#include <memory>
#include <string>

#include "app/run.h"
#include "app/wav_writer.h"

namespace app {

// Every k-th displayed frame as frame-NNNNNN.png in a folder.
class PngFrames final : public RunOutput {
public:
    PngFrames(std::string dir, uint64_t every) : dir_(std::move(dir)), every_(every) {}
    bool wantsFrame(uint64_t index) override { return index % every_ == 0; }
    void frame(const machine::Frame& f) override;
    bool finish(machine::Tick end, std::string& error) override;

private:
    std::string dir_;
    uint64_t every_;
    std::string error_;  // the first write that failed
};

// The whole run's sound, 16-bit stereo at the capture rate.
class WavCapture final : public RunOutput {
public:
    bool open(const std::string& path, std::string& error) { return wav_.open(path, kCaptureRate, error); }
    int audioRate() const override { return kCaptureRate; }
    void audio(const int16_t* leftRight, size_t frames) override { wav_.write(leftRight, frames); }
    bool finish(machine::Tick end, std::string& error) override;

private:
    WavWriter wav_;
};

}  // namespace app
