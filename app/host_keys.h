// The keys that the front-end keeps for itself: function keys only, none of
// them ever reaches the PC. Every other key goes to the PC's keyboard.
#pragma once

#include <cstdint>

namespace app {

enum class HostAction : uint8_t {
    Overlay,     // the tracker overlay, then the key help, then neither
    Pause,       // stop virtual time and sound; again to go on
    Step,        // one frame on, paused
    Back,        // ten seconds back
    Forward,     // ten seconds on
    NextScene,   // on to the start of the next scene
    Fullscreen,
    Screenshot,
};

struct HostKey {
    const char* keys;  // as the help shows them
    HostAction action;
    const char* what;
};

inline constexpr HostKey kHostKeys[] = {
    {"F1", HostAction::Overlay, "tracker overlay, key help, neither"},
    {"Pause F5", HostAction::Pause, "pause, and go on"},
    {"F6", HostAction::Step, "one frame on, paused"},
    {"F7", HostAction::Back, "10 seconds back"},
    {"F8", HostAction::Forward, "10 seconds on"},
    {"F9", HostAction::NextScene, "on to the next scene"},
    {"F11", HostAction::Fullscreen, "fullscreen (Alt+Enter too)"},
    {"F12", HostAction::Screenshot, "screenshot"},
};

inline constexpr double kSeekSeconds = 10;

}  // namespace app
