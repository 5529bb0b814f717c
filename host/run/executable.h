// The presentation as an executable for the emulated PC, and the PC it runs on.
#pragma once

#include <string>

#include "host/run/options.h"
#include "machine/machine.h"
#include "startup/program.h"

namespace host {

// Where a front-end sees the running presentation's state (the overlay, the
// autoplay): set when the program's entry has built it, for as long as it runs.
struct ProgramView {
    const kestel::Presentation* program = nullptr;
};

// The presentation's EXE: its image, its stack and its entry; `view`, when
// given, sees the program (as does the settings' own observer).
machine::Executable presentationExecutable(const kestel::BuildSettings& settings, ProgramView* view = nullptr);

// The path of the running executable, which carries the appended module.
std::string ownExecutablePath();

// The PC that the options describe, with KESTEL2.EXE on its drive standing for
// `executablePath`.
machine::MachineOptions machineOptions(const Options& options, const std::string& executablePath);

}  // namespace host
