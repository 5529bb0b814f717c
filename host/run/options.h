// The command line of kestel2. The options describe the PC, the window and the
// capture; the presentation itself takes none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

struct Options {
    bool help = false;
    bool version = false;

    // Display.
    bool headless = false;
    bool fullscreen = false;
    std::optional<int> scale;  // the window is scale x (320 x 240)

    // Sound.
    bool mute = false;

    // Run bound and keys.
    std::optional<double> seconds;
    std::optional<uint64_t> frames;
    std::string keys;         // a key script, or @FILE for one in a file
    bool autoplay = false;
    std::optional<double> startAt;  // show and capture from this virtual time on
    std::string saveKeysPath;
    std::string modulePath;   // play this module, not the one appended to the executable

    // Capture.
    std::string pngDir;
    uint64_t pngEvery = 1;
    std::string wavPath;
    std::string recordPath;
    bool overlay = false;     // the tracker overlay in the window, the frames and the recording
    std::string screenshotDir = "kestel2-screenshots";

    // The machine.
    uint8_t displayCode = 0x08;
    uint32_t memoryKb = 640;
    bool gus = true;
    uint16_t gusPort = 0x240;
    uint32_t gusMemoryKb = 1024;

    bool stats = false;
};

inline constexpr int kMaxScale = 16;

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line was good
};

ParsedOptions parseOptions(int argc, const char* const* argv);
std::string helpText();

}  // namespace host
