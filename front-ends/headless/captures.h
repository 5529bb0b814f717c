// The capture files of a run: PNG frames and a WAV file of its sound, and the
// gate that holds captures back until --start-at.
#pragma once

#include <memory>
#include <string>

#include "host/media/wav_writer.h"
#include "host/run/run.h"
#include "host/viewer/overlay_feed.h"

namespace headless {

// Every k-th displayed frame as frame-NNNNNN.png in a folder, with the
// tracker overlay when a feed is given.
class PngFrames final : public host::RunOutput {
public:
    PngFrames(std::string dir, uint64_t every, const host::OverlayFeed* overlay = nullptr)
        : dir_(std::move(dir)), every_(every), overlay_(overlay) {}
    bool wantsFrame(uint64_t index) override { return index % every_ == 0; }
    void frame(const machine::Frame& f) override;
    bool finish(machine::Tick end, std::string& error) override;

private:
    std::string dir_;
    uint64_t every_;
    const host::OverlayFeed* overlay_;
    std::string error_;  // the first write that failed
};

// The whole run's sound, 16-bit stereo at the capture rate.
class WavCapture final : public host::RunOutput {
public:
    bool open(const std::string& path, std::string& error) { return wav_.open(path, host::kCaptureRate, error); }
    int audioRate() const override { return host::kCaptureRate; }
    void audio(const int16_t* leftRight, size_t frames) override;
    bool finish(machine::Tick end, std::string& error) override;

private:
    host::WavWriter wav_;
    bool said_ = false;  // its failure, at once
};

// Passes on to an output only what comes from a moment on: the frames whose
// retrace is at or after it, and the sound from it.
class StartGate final : public host::RunOutput {
public:
    StartGate(host::RunOutput& inner, machine::Tick from) : inner_(inner), from_(from) {}
    void follow(host::Run* run) { run_ = run; }
    bool wantsFrame(uint64_t index) override;
    void frame(const machine::Frame& f) override {
        if (f.time >= from_) inner_.frame(f);
    }
    int audioRate() const override { return inner_.audioRate(); }
    void audio(const int16_t* leftRight, size_t frames) override;
    bool finish(machine::Tick end, std::string& error) override { return inner_.finish(end, error); }

private:
    host::RunOutput& inner_;
    machine::Tick from_;
    host::Run* run_ = nullptr;
    uint64_t framesHeard_ = 0;  // of sound, from virtual time 0
};

}  // namespace headless
