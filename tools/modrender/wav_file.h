// A 16-bit stereo WAV file written as the samples come, into a temporary name
// that becomes the real one only when everything is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "machine/core.h"

namespace modrender {

class WavFile final : public machine::AudioSink {
public:
    explicit WavFile(std::string path) : path_(std::move(path)) {}
    ~WavFile() override;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // Opens the temporary file; false with error() set when it cannot.
    bool open();
    void audio(const int16_t* leftRight, size_t frames, double rateHz) override;
    // Writes the header and moves the file to its name. `fallbackRate` is the
    // rate written when no sample ever came.
    bool finish(double fallbackRate);
    // Removes what was written (the run failed).
    void discard();

    const std::string& error() const { return error_; }
    uint64_t frames() const { return frames_; }
    int16_t peak() const { return peak_; }

private:
    bool writeHeader(uint32_t rate);

    std::string path_;
    std::string temp_;
    std::FILE* f_ = nullptr;
    uint64_t frames_ = 0;
    double rate_ = 0;
    int16_t peak_ = 0;
    std::string error_;
};

}  // namespace modrender
