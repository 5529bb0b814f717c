// Until the driver is built: no card answers.
#include "gus/driver.h"

#include "startup/program.h"

namespace kestel {

void busDelay(Presentation& p) {
    for (int i = 0; i < 7; ++i) p.pc.inb(0x300);
}
uint8_t peekCardByte(Presentation&, uint16_t, uint8_t) { return 0xFF; }
void pokeCardByte(Presentation&, uint16_t, uint8_t, uint8_t) {}
bool testPort(Presentation&) { return false; }
// With testPort answering false each time, the loop runs six times, 0x210 to 0x260: the port digit
// rises by six, gusBasePort ends at 0x270 and the result is false.
bool findCard(Presentation& p) {
    p.startup.gusBasePort = 0x210;
    while (p.startup.gusBasePort < 0x270) {
        if (testPort(p)) return true;
        p.startup.gusBasePort = uint16_t(p.startup.gusBasePort + 0x10);
        ++p.image[p.layout.portDigit];
    }
    return false;
}
void initCard(Presentation&) {}
void resetSongState(Presentation& p) {
    p.player.speed = 6;
    p.player.tickCounter = 1;
    p.player.patternRow = 64;
    p.player.songPosition = 0;
}

}  // namespace kestel
