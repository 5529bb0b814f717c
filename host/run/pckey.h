// The PC keyboard's keys as set-1 scan codes, and where a host's keys land on
// it. Keys are mapped by their position on the keyboard, not by what the
// host's layout prints on them: the PC applies its own layout, as DOS would.
// Hosts name a position by its USB usage (SDL's scancodes are these) or, in a
// browser, by KeyboardEvent.code; both come to the same table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "machine/keyboard.h"

namespace host {

struct PcKey {
    uint8_t code = 0;       // set-1 make code (the break code is code | 80h)
    bool extended = false;  // sent behind an E0h prefix
    // Print Screen sends E0 2A before its E0 37 and E0 AA after its E0 B7.
    bool printScreen = false;
    bool operator==(const PcKey&) const = default;
};

// The key at a USB HID keyboard usage (page 7), or nothing for a key the PC's
// keyboard does not have.
std::optional<PcKey> pcKeyForUsage(int usage);

// The key a browser names by KeyboardEvent.code ("KeyA", "ArrowUp", ...).
std::optional<PcKey> pcKeyForCode(std::string_view code);
// The KeyboardEvent.code of a key ("Space", "ArrowUp"), for key scripts.
std::string_view codeForPcKey(const PcKey& key);

// The key goes down or up at the PC's keyboard, which makes the break codes
// and the repeats of a held key itself.
void sendToPc(machine::Keyboard& keyboard, const PcKey& key, bool down);

}  // namespace host
