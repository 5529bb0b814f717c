// The presentation on a real PC: dos/entry.S has set the machine up and comes
// here, with the static constructors run.
#include "dos/dos_pc.h"
#include "startup/program.h"

namespace {
dos::DosPc thePc;
}

extern "C" [[noreturn]] void dosMain() {
    kestel::programEntry(thePc, kestel::defaultBuildSettings());
    // The program ends through DOS; should it ever come back, so does this.
    pc::Regs r;
    r.ax = 0x4C00;
    thePc.interrupt(0x21, r);
    for (;;) thePc.idle();
}
