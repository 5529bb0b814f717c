// The host's sound device, fed through SDL's queue. Its clock is the one the
// window keeps pace with: a sample queued is heard a known time later.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

namespace windowed {

class AudioOutput {
public:
    // Opens the default device (stereo 16-bit, 48000 Hz or what it prefers).
    static std::unique_ptr<AudioOutput> open(std::string& error);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    int rate() const { return rate_; }
    // Frames the device takes at once: how far "heard" trails "handed over".
    int bufferFrames() const { return bufferFrames_; }
    void queue(const int16_t* leftRight, size_t frames);
    // Holds the sound where it is (what is queued waits), or lets it go on.
    void setPaused(bool paused);
    // Drops what is queued and not yet taken: the sound jumps with the picture.
    void clear();
    // Frames queued and not yet taken by the device.
    uint64_t framesWaiting() const;
    // Frames the listener has heard, about.
    uint64_t framesHeard() const;

private:
    AudioOutput() = default;

    SDL_AudioDeviceID device_ = 0;
    int rate_ = 48000;
    int bufferFrames_ = 0;
    uint64_t framesQueued_ = 0;
    bool started_ = false;
};

}  // namespace windowed
