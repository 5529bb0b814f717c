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
    exe.image.assign(imageBytes, 0xCF);
    exe.entry = [&body](pc::Pc& pc) {
        body(pc);
        pc::Regs r;
        r.ax = 0x4C00;
        pc.interrupt(0x21, r);
    };
    return m.run(exe);
}

// Ticks until the next start of vertical retrace, polling as a program does.
inline void waitRetraceStart(pc::Pc& pc) {
    while (pc.inb(0x3DA) & 8) {
    }
    while (!(pc.inb(0x3DA) & 8)) {
    }
}

}  // namespace k2test
