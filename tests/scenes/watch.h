// Watches a presentation run retrace by retrace: what each frame showed (mode,
// display start, DAC, screen bytes) and the program's own state at that
// moment, without drawing frames nobody looks at.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "startup/program.h"

namespace scenetest {

using Screen = std::vector<uint8_t>;  // 64000 palette indices, row by row
using Dac = std::array<uint8_t, 768>;

// The frame that ended at a retrace, as the monitor showed it.
struct Shot {
    uint64_t index = 0;       // retrace number since power-on
    machine::Tick time = 0;
    bool text = false;
    uint16_t start = 0;       // the display start the frame was scanned from
    Dac dac{};
    uint16_t songPosition = 0;
    uint8_t keyPollCounter = 0;
};

class Watch {
public:
    // Set up before the run starts.
    explicit Watch(machine::Machine& m);

    // Build settings that let the watch see the program's state, after
    // `edit` has changed the program's data (a fixture text, a font).
    kestel::BuildSettings settings(std::function<void(kestel::Presentation&)> edit = {});

    // Called at every retrace once the shot is taken (the screen is then the
    // one the frame showed).
    std::function<void(const Shot&)> probe;

    machine::Machine& m;
    // The running program; gone once the run has ended.
    kestel::Presentation* program = nullptr;
    std::vector<Shot> shots;

    // The first shot at or after `from` that satisfies `pred`; nullopt if none.
    std::optional<size_t> find(const std::function<bool(const Shot&)>& pred, size_t from = 0) const;

private:
    void onRetrace(uint64_t index);
    uint16_t latched_ = 0;
};

// Mode 13h as the CPU sees it (chain-4), read from the planes.
Screen linearScreen(const machine::Vga& vga);
// Pixel (x, y) of an unchained page whose base is `base` bytes into each plane.
uint8_t planarPixel(const machine::Vga& vga, uint32_t base, int x, int y);

// Palette bytes of the program's image.
Dac paletteAt(const kestel::Presentation& p, uint32_t offset);

// The DAC entry k of a shot.
inline std::array<uint8_t, 3> entry(const Dac& d, int k) { return {d[k * 3], d[k * 3 + 1], d[k * 3 + 2]}; }

// Runs the presentation with the given key script and bound.
machine::RunResult runWatched(machine::Machine& m, Watch& w, double seconds, const std::string& keys = {},
                       std::function<void(kestel::Presentation&)> edit = {});

}  // namespace scenetest
