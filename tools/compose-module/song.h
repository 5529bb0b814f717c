// kestel2's own tune, built around the scenes' cues.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/compose-module/module.h"

namespace composer {

// Sample numbers as the patterns use them.
enum Instrument : uint8_t {
    kKick = 1, kSnare, kClosedHat, kOpenHat, kCrash, kKickCrash, kTom, kBass, kLead, kPadMinor, kPadMajor, kChip, kBell
};

// Channels: 0 drums (left), 1 bass (right), 2 chords (right), 3 melody (left).
Module composeSong();

// The whole module file.
std::vector<uint8_t> composeModuleFile();

}  // namespace composer
