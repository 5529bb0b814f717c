// The scenes' cues: a wait for the music to reach an order-list entry.
#pragma once

#include <cstdint>

#include "startup/program.h"

namespace kestel {

// Returns once songPosition equals `position`; at once when there is no music.
// The interrupt writes the word, so every pass reads it afresh, whole, and lets
// time (and with it the interrupt) move on.
//
// A song that never reaches the position (one entry long, or jumping back
// before it) would hold the scene for ever, so the wait also ends once the
// song has come round twice without getting there: a cue missed on this pass
// is still met exactly where it falls on the next.
inline void waitForSongPosition(Presentation& p, uint16_t position) {
    if (p.startup.gusMissing) return;
    const volatile uint16_t& songPosition = p.player.songPosition;
    const volatile uint16_t& songTurns = p.player.songTurns;
    const uint16_t turnsBefore = songTurns;
    while (songPosition != position && uint16_t(songTurns - turnsBefore) < 2) p.pc.idle();
}

}  // namespace kestel
