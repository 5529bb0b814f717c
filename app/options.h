// The command line of kestel2. The options describe the PC and the capture;
// the presentation itself takes none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app {

struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;

    // Run bound and capture.
    std::optional<double> seconds;
    std::optional<uint64_t> frames;
    std::string pngDir;
    uint64_t pngEvery = 1;
    std::string keys;

    // The machine.
    uint8_t displayCode = 0x08;
    uint32_t memoryKb = 640;
    bool gus = true;
    uint16_t gusPort = 0x240;
    uint32_t gusMemoryKb = 1024;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line was good
};

ParsedOptions parseOptions(int argc, const char* const* argv);
std::string helpText();

}  // namespace app
