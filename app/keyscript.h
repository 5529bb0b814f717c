// Key scripts: keys pressed at moments of virtual time, for unattended runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace machine {
class Machine;
}

namespace app {

struct KeyPress {
    bool atFrame = false;  // the time is a frame number, not seconds
    double seconds = 0;
    uint64_t frame = 0;
    uint8_t scanCode = 0;  // set-1 make code
};

// How long a scripted press holds its key down.
inline constexpr double kPressSeconds = 0.1;

// "TIME:KEY,TIME:KEY,..." with TIME like 12.5 (seconds) or f900 (frames).
std::optional<std::vector<KeyPress>> parseKeyScript(const std::string& script, std::string& error);
void scheduleKeys(machine::Machine& m, const std::vector<KeyPress>& keys);

}  // namespace app
