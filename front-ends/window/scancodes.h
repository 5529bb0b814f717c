// The window's keys (SDL scancodes) on the PC keyboard.
#pragma once

#include <SDL_scancode.h>

#include <optional>

#include "host/run/pckey.h"

namespace windowed {

// SDL's scancodes are the keys' USB usages.
inline std::optional<host::PcKey> pcKeyFor(SDL_Scancode key) { return host::pcKeyForUsage(int(key)); }

}  // namespace windowed
