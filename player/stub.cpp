// Until the player is built: nothing is loaded and the timer is left alone.
#include "player/player.h"

#include "startup/program.h"

namespace kestel {

bool loadModule(Presentation& p, pc::FarPtr) {
    p.module.loadStatus = 1;
    return false;
}
void freeModule(Presentation&) {}
void startPlayer(Presentation& p) { p.player.running = true; }
void stopPlayer(Presentation& p) { p.player.running = false; }
void timerInterrupt(Presentation& p) { p.pc.outb(0x20, 0x20); }

}  // namespace kestel
