// A video of the run with its sound, made by the ffmpeg program: pictures and
// samples go to it through two pipes. The output is an OutputFile
// (host/media/files.h), checked before the run begins: a regular file appears under
// its own name only once ffmpeg has finished it; a device or a FIFO gets the
// stream as ffmpeg writes it. ffmpeg runs in a process group of its own, so
// that Ctrl+C at the terminal reaches this program alone, which then ends the
// recording properly.
#pragma once

#include <sys/types.h>

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/media/files.h"
#include "host/view/overlay.h"
#include "host/view/scaling.h"
#include "machine/frame.h"

namespace windowed {

class ScreenPainter;

class Recorder {
public:
    static constexpr host::Size kVideoSize{960, 720};
    static constexpr int kAudioRate = 48000;

    // The container ffmpeg writes for this file name, or "" for one it does not.
    static std::string containerFor(const std::string& path);
    // The full path of a program on PATH, or "".
    static std::string findProgram(const std::string& name);

    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The video begins at virtual time `origin` (--start-at).
    bool start(const std::string& path, std::string& error, machine::Tick origin = 0);
    // The frame, with the overlay over it at the video's resolution when one is given.
    void frame(const machine::Frame& frame, const host::OverlayContent& overlay = {});
    // 48000 Hz interleaved left/right frames, from the origin on.
    void audio(const int16_t* leftRight, size_t frames);
    // The run ended at `end`: the last picture is held to then, ffmpeg
    // finishes the file and it takes its name.
    bool finish(machine::Tick end, std::string& error);
    // The run failed: ffmpeg is stopped and the partial file removed (a
    // device or a FIFO keeps what it was given).
    void abandon();

    bool failed() const { return !error_.empty(); }
    const std::string& path() const { return path_; }

private:
    // One pipe to ffmpeg with what it has not taken yet. The writes never
    // block on one pipe while ffmpeg waits on the other: ffmpeg reads its two
    // inputs in its own order, most of all while it looks at them first.
    struct Outlet {
        int fd = -1;
        std::vector<uint8_t> queue;
        size_t sent = 0;  // bytes of `queue` already written
        size_t waiting() const { return queue.size() - sent; }
    };
    static constexpr size_t kQueueLimit = 32u << 20;
    // ffmpeg taking nothing for this long while there is data for it is
    // stuck (a healthy one takes some every picture it encodes), and so is
    // one that has not finished the file this long after its inputs ended.
    static constexpr std::chrono::seconds kStall{15};
    static constexpr std::chrono::milliseconds kFinishing{30000};
    static constexpr int kLookMs = 100;

    void writeSlotsUpTo(uint64_t slot);
    void send(Outlet& outlet, const void* data, size_t bytes);
    // Writes what the pipes take; waits while more than the limit is queued,
    // or until everything is out when `drain`.
    void pump(bool drain);
    bool writeSome(Outlet& outlet);
    bool closePipes();
    bool sayMessages();

    std::string path_;
    host::OutputFile out_;
    pid_t child_ = -1;
    int messages_ = -1;  // what ffmpeg says, until the end
    bool saidAlready_ = false;  // error_ is on standard error already
    std::chrono::steady_clock::time_point lastProgress_;  // when ffmpeg last took something
    Outlet video_, audio_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<ScreenPainter> painter_;
    machine::Frame held_;   // the picture on the screen now
    host::OverlayContent heldOverlay_;
    machine::Tick origin_ = 0;
    bool heldPainted_ = false;
    std::vector<uint8_t> picture_;  // held_ at the video's size
    uint64_t slotsWritten_ = 0;
    std::string error_;
};

}  // namespace windowed
