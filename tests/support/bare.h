// A program of a few lines for machine tests: the body runs as the program
// and the run ends through DOS unless the body ends it first.
#pragma once

#include <functional>

#include "machine/machine.h"

namespace k2test {

inline machine::RunResult runBare(machine::Machine& m, const std::function<void(pc::Pc&)>& body,
                                  size_t imageBytes = 1024) {
    machine::Executable exe;
    exe.name = "TEST.EXE";
    exe.stackBytes = 2304;
    exe.image.assign(imageBytes, 0xCF);
    exe.entry = [&body](pc::Pc& pc) {
        body(pc);
        pc::Regs r;
        r.ax = 0x4C00;
        pc.interrupt(0x21, r);
    };
    return m.run(exe);
}

// Exactly `cycles` I/O cycles, one port read each, as a program's delay loop
// spends them: idle() would pass straight on to the next event.
inline void delayCycles(pc::Pc& pc, uint64_t cycles) {
    constexpr uint16_t kUnusedPort = 0x80;  // the POST code port: nothing answers
    for (uint64_t i = 0; i < cycles; ++i) pc.inb(kUnusedPort);
}

// Ticks until the next start of vertical retrace, polling as a program does.
inline void waitRetraceStart(pc::Pc& pc) {
    while (pc.inb(0x3DA) & 8) {
    }
    while (!(pc.inb(0x3DA) & 8)) {
    }
}

}  // namespace k2test
