// Key scripts: keys pressed at moments of virtual time, for unattended runs
// and for runs played again from the keys a person pressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/run/pckey.h"

namespace machine {
class Machine;
}

namespace host {

struct KeyPress {
    enum class Kind : uint8_t {
        Press,  // down, and up again kPressSeconds later
        Down,
        Up,
    };
    bool atFrame = false;  // the time is a frame number, not seconds
    double seconds = 0;
    uint64_t frame = 0;
    PcKey key;
    Kind kind = Kind::Press;
};

// How long a scripted press holds its key down.
inline constexpr double kPressSeconds = 0.1;

// Items "TIME:KEY" apart by commas, spaces or lines; "#" starts a comment to
// the end of its line. TIME is seconds (12.5) or a frame (f900, at that
// retrace); KEY is esc, enter or space, or any key by its KeyboardEvent.code
// (KeyA, ArrowUp, F2); +KEY only puts it down, -KEY only lets it up.
std::optional<std::vector<KeyPress>> parseKeyScript(const std::string& script, std::string& error);
void scheduleKeys(machine::Machine& m, const std::vector<KeyPress>& keys);

// One item of a script, "f900:+KeyA" and the like, for a key that went down
// or up at a retrace.
std::string keyScriptItem(uint64_t frame, const PcKey& key, bool down);

}  // namespace host
