// The keys that the front-end keeps for itself: function keys only, none of
// them ever reaches the PC. Every other key goes to the PC's keyboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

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
    {"F1", HostAction::Overlay, "tracker overlay, then this help, then neither"},
    {"Pause F5", HostAction::Pause, "pause, and go on"},
    {"F6", HostAction::Step, "one frame on, paused"},
    {"F7", HostAction::Back, "10 seconds back"},
    {"F8", HostAction::Forward, "10 seconds on"},
    {"F9", HostAction::NextScene, "on to the next scene"},
    {"F11", HostAction::Fullscreen, "fullscreen (Alt+Enter too)"},
    {"F12", HostAction::Screenshot, "screenshot at the PC's own resolution (--screenshots)"},
};

inline constexpr double kSeekSeconds = 10;

// The action of a key named by its USB usage (as SDL's scancodes name them),
// or by a browser's KeyboardEvent.code; nothing for a key of the PC's.
inline std::optional<HostAction> hostActionForUsage(int usage) {
    switch (usage) {
    case 58: return HostAction::Overlay;     // F1
    case 62: return HostAction::Pause;       // F5
    case 72: return HostAction::Pause;       // Pause
    case 63: return HostAction::Step;        // F6
    case 64: return HostAction::Back;        // F7
    case 65: return HostAction::Forward;     // F8
    case 66: return HostAction::NextScene;   // F9
    case 68: return HostAction::Fullscreen;  // F11
    case 69: return HostAction::Screenshot;  // F12
    default: return std::nullopt;
    }
}

inline std::optional<HostAction> hostActionForCode(std::string_view code) {
    struct Named {
        std::string_view code;
        int usage;
    };
    static constexpr Named kCodes[] = {{"F1", 58}, {"F5", 62}, {"Pause", 72}, {"F6", 63}, {"F7", 64},
                                       {"F8", 65}, {"F9", 66}, {"F11", 68},   {"F12", 69}};
    for (const Named& n : kCodes)
        if (n.code == code) return hostActionForUsage(n.usage);
    return std::nullopt;
}

}  // namespace host
