#include "front-ends/headless/captures.h"

#include <algorithm>
#include <cstdio>

#include "host/media/png_writer.h"

namespace headless {

void PngFrames::frame(const machine::Frame& f) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(f.index));
    std::string error;
    bool written = overlay_ ? host::writePng(dir_ + "/" + name, host::withOverlay(f, overlay_->lines(host::Size{f.width, f.height})), error)
                            : host::writePng(dir_ + "/" + name, f, error);
    if (!written && error_.empty()) {
        // Said at once: the run may go on for a long time.
        std::fprintf(stderr, "kestel2: %s\n", error.c_str());
        error_ = error;
    }
}

bool PngFrames::finish(machine::Tick, std::string&) { return error_.empty(); }

void WavCapture::audio(const int16_t* lr, size_t frames) {
    if (wav_.write(lr, frames) || said_ || wav_.error().empty()) return;
    // Said at once, as a frame that cannot be written is.
    std::fprintf(stderr, "kestel2: %s\n", wav_.error().c_str());
    said_ = true;
}

bool WavCapture::finish(machine::Tick, std::string& error) {
    bool ok = wav_.close(error);
    if (said_) error.clear();
    return ok;
}

bool StartGate::wantsFrame(uint64_t index) {
    // The frame asked about is scanned from now to its retrace: one that ends
    // before the moment is not wanted, and then not drawn at all.
    if (run_) {
        machine::Machine& m = run_->machine();
        if (m.now() + m.vga().frameTicks() < from_) return false;
    }
    return inner_.wantsFrame(index);
}

void StartGate::audio(const int16_t* lr, size_t frames) {
    // Sound frame n plays at n / rate: the first one taken is the first at or
    // after the moment.
    uint64_t first = (uint64_t(from_) * uint64_t(inner_.audioRate()) + machine::kPitHz - 1) / machine::kPitHz;
    uint64_t skip = first > framesHeard_ ? std::min<uint64_t>(first - framesHeard_, frames) : 0;
    framesHeard_ += frames;
    if (skip < frames) inner_.audio(lr + 2 * skip, frames - skip);
}

}  // namespace headless
