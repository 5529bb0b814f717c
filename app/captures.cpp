#include "app/captures.h"

#include <cstdio>

#include "app/png_writer.h"

namespace app {

void PngFrames::frame(const machine::Frame& f) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(f.index));
    std::string error;
    if (!writePng(dir_ + "/" + name, f, error) && error_.empty()) {
        // Said at once: the run may go on for a long time.
        std::fprintf(stderr, "kestel2: %s\n", error.c_str());
        error_ = error;
    }
}

bool PngFrames::finish(machine::Tick, std::string&) { return error_.empty(); }

bool WavCapture::finish(machine::Tick, std::string& error) { return wav_.close(error); }

}  // namespace app
