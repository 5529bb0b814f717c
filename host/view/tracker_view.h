// What the module player is doing at a moment, as a tracker shows it: the
// order-list entry and its pattern, the rows around the one being played with
// every channel's cells, speed and tempo, and how loud each channel's voice
// on the card is. Read from the running program and the card, never written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kestel {
struct Presentation;
}
namespace machine {
class Gf1;
}

namespace host {

struct TrackerCell {
    uint8_t sample = 0;
    uint16_t period = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
    bool operator==(const TrackerCell&) const = default;
};

struct TrackerView {
    static constexpr int kRowsAround = 3;  // above and below the one being played
    static constexpr int kMaxChannels = 8;
    using Row = std::array<TrackerCell, kMaxChannels>;

    bool music = false;  // a module is loaded and the player runs
    int channels = 0;
    int order = 0;       // the order-list entry playing, from 0
    int songLength = 0;
    int pattern = 0;
    int row = 0;         // the row read last
    int speed = 0;
    int tempo = 0;
    // Rows row - kRowsAround .. row + kRowsAround; none beyond the pattern.
    std::array<std::optional<Row>, 2 * kRowsAround + 1> rows{};
    // Each channel's voice: its peak over the next picture's worth of its
    // sample, times its volume, 0..1 of full scale.
    std::array<double, kMaxChannels> level{};
};

// The view of the program's player now; the card may be absent. With no
// program, no card, a failed load or the player not running: no music.
TrackerView observeTracker(const kestel::Presentation* program, const machine::Gf1* card);

// "C-2", "F#3", or "---" for no note: the nearest note of the period.
std::string noteName(uint16_t period);

// A voice's loudness on a meter: 0 for silence, 1 at full scale, 40 dB across.
double meterFraction(double level);

}  // namespace host
