// What modrender is asked to do, and the module as it was read: the pieces
// its renders, its description and its player share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/module/module_check.h"
#include "machine/gus/gf1.h"
#include "tools/modrender/render.h"
#include "tools/modrender/sound_file.h"

namespace modrender {

// A module file, read once, and what the tools say about it.
struct Input {
    std::string name;  // as given; "-" for standard input
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    modcheck::Report report;
    std::string refusal;  // why it cannot play, or ""
};

struct Settings {
    std::vector<std::string> modules;
    std::string output, stems;
    std::optional<Format> format;
    int bits = 16;
    bool trace = false, info = false, json = false, quiet = false, play = false;
    int rate = 48000;  // 0: the card's own
    bool rateGiven = false;
    double gainDb = 0;
    std::optional<double> seconds;
    int loops = 1;
    bool loopsGiven = false;
    uint32_t cardMemoryKb = machine::kGf1MaxMemoryBytes / 1024;
    uint32_t muted = 0;  // bit k: channel k + 1
    int jobs = 1;

    // The format of a file of this name: --format, else its extension, else WAV.
    Format formatFor(const std::string& path) const;
    // The render these settings ask for, of this module.
    Request request(const Input& in) const;
};

// Reads the module once ("-" is standard input), no further than its header
// says it goes, and examines it.
bool readInput(const std::string& path, Input& in, std::string& error);
// What the user should know before it plays: what is cut off, the commands
// without effect.
std::vector<std::string> moduleWarnings(const Input& in);
// The song `loops` times as this player plays it, with nothing written.
Result songOnce(const Settings& s, const Input& in, int loops = 1);

}  // namespace modrender
