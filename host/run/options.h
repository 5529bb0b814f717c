// The command line of kestel2. The options describe the PC, the run, the
// capture and the window; the presentation itself takes none. They come in
// groups, each read by a sub-parser of its own (host/cli/command_line.h): a
// front-end reads them all and may add options of its own, as the page adds
// --unpaced, and another program may take one group's options as kestel2
// does (modrender's --gus-memory).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/cli/command_line.h"
#include "machine/gus/gf1.h"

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
    uint16_t gusPort = machine::kGf1DefaultPort;
    uint32_t gusMemoryKb = machine::kGf1MaxMemoryBytes / 1024;

    bool stats = false;
};

inline constexpr int kMaxScale = 16;
// The longest run the options and a key script can name: some eleven days of
// virtual time, and as many frames as seventeen days show.
inline constexpr double kLongestRunSeconds = 1e6;
inline constexpr uint64_t kMostFrames = 100000000;

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line was good
};

// The groups' sub-parsers: each takes the argument the command line stands
// at when it is one of the group's options (a mistake in its value recorded
// there), and says whether it did.
bool takeMachineOption(cli::CommandLine& args, Options& o);  // the PC: --no-gus, --gus-port, --memory...
bool takeRunOption(cli::CommandLine& args, Options& o);      // bounds, keys, --autoplay, --module, --overlay...
bool takeCaptureOption(cli::CommandLine& args, Options& o);  // --headless, --wav, --record, --png...
bool takeWindowOption(cli::CommandLine& args, Options& o);   // --scale, --fullscreen, --mute, --stats...
// --gus-memory KB, as kestel2 and modrender take it: 256, 512, 768 or 1024.
bool takeCardMemory(cli::CommandLine& args, uint32_t& kb);

// A front-end's own options, read beside kestel2's: true when it took the argument.
using OwnOptions = std::function<bool(cli::CommandLine& args)>;

// kestel2's whole command line; `own` sees each argument that no group took.
ParsedOptions parseOptions(int argc, const char* const* argv, const OwnOptions& own = {});
std::string helpText();

}  // namespace host
