#include "front-ends/window/audio_output.h"

#include <algorithm>

#include "host/media/quiet_alsa.h"

namespace windowed {

std::unique_ptr<AudioOutput> AudioOutput::open(std::string& error) {
    host::quietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // 480 frames is 10 ms, under one PC frame (1/70 s) at 48000 Hz: the heard
    // position moves in steps smaller than a picture.
    want.samples = 480;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (dev == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<AudioOutput> out(new AudioOutput);
    out->device_ = dev;
    out->rate_ = have.freq;
    out->bufferFrames_ = have.samples;
    return out;
}

AudioOutput::~AudioOutput() {
    if (device_) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::queue(const int16_t* lr, size_t frames) {
    if (frames == 0) return;
    SDL_QueueAudio(device_, lr, Uint32(frames * 4));
    framesQueued_ += frames;
    if (!started_) {
        SDL_PauseAudioDevice(device_, 0);
        started_ = true;
    }
}

void AudioOutput::setPaused(bool paused) {
    if (started_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioOutput::clear() {
    // What is dropped was never heard: the count of frames heard stands.
    SDL_LockAudioDevice(device_);
    framesQueued_ -= std::min<uint64_t>(framesQueued_, framesWaiting());
    SDL_ClearQueuedAudio(device_);
    SDL_UnlockAudioDevice(device_);
}

uint64_t AudioOutput::framesWaiting() const { return SDL_GetQueuedAudioSize(device_) / 4; }

uint64_t AudioOutput::framesHeard() const {
    uint64_t taken = framesQueued_ - std::min<uint64_t>(framesQueued_, framesWaiting());
    // The block the device took last is playing now: on average half of it is out.
    uint64_t playing = uint64_t(bufferFrames_) / 2;
    return taken > playing ? taken - playing : 0;
}

}  // namespace windowed
