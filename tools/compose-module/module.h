// A four-channel ProTracker module ("M.K.") held as plain data, and its bytes
// in the file format.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace composer {

struct Sample {
    std::string name;           // at most 22 characters
    std::vector<int8_t> data;   // even length, at most 131070 bytes
    uint8_t volume = 64;        // 0..64
    uint32_t loopStart = 0;     // bytes, even
    uint32_t loopLength = 0;    // bytes, even; 0 = plays once
};

struct Cell {
    uint16_t period = 0;  // Amiga period, 0 = no note
    uint8_t sample = 0;   // 1..31, 0 = none
    uint8_t effect = 0;   // 0..15
    uint8_t param = 0;
};

inline constexpr int kChannels = 4;
inline constexpr int kRows = 64;

struct Pattern {
    std::array<std::array<Cell, kChannels>, kRows> rows{};
};

struct Module {
    std::string title;                 // at most 20 characters
    std::vector<Sample> samples;       // sample k + 1 is samples[k]; at most 31
    std::vector<Pattern> patterns;
    std::vector<uint8_t> order;        // 1..128 entries
    uint8_t restart = 0;
};

// The file's bytes. Throws std::invalid_argument when a field does not fit
// the format, naming it.
std::vector<uint8_t> encode(const Module& m);

}  // namespace composer
