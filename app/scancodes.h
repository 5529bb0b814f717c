// Host keys to the PC keyboard's set-1 scan codes.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <optional>

#include "machine/keyboard.h"

namespace app {

struct PcKey {
    uint8_t code = 0;       // set-1 make code (the break code is code | 80h)
    bool extended = false;  // sent behind an E0h prefix
    // Print Screen sends E0 2A before its E0 37 and E0 AA after its E0 B7.
    bool printScreen = false;
};

// Keys are mapped by their position on the keyboard, not by what the host's
// layout prints on them: the PC applies its own layout, as DOS would.
std::optional<PcKey> pcKeyFor(SDL_Scancode key);

// The key goes down or up at the PC's keyboard, which makes the break codes
// and the repeats of a held key itself.
void sendToPc(machine::Keyboard& keyboard, const PcKey& key, bool down);

}  // namespace app
