// The scenes' cues: a wait for the music to reach an order-list entry.
#pragma once

#include <cstdint>

#include "startup/program.h"

namespace kestel {

// Returns once songPosition equals `position`; at once when there is no music.
// The interrupt writes the word, so every pass reads it afresh, whole, and lets
// time (and with it the interrupt) move on.
inline void waitForSongPosition(Presentation& p, uint16_t position) {
    if (p.startup.gusMissing) return;
    const volatile uint16_t& songPosition = p.player.songPosition;
    while (songPosition != position) p.pc.idle();
}

}  // namespace kestel
