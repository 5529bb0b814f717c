// The presentation as an executable for the emulated PC, and the PC it runs on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// The program's own file as a run's PC finds it (kestel::kOwnFileName): the
// host file that stands for it, and where in that file the module begins.
// The executable with its module appended, a module file given on its own
// (at 0), or the page's file that append-module's code made.
struct OwnFile {
    OwnFile() = default;
    OwnFile(std::string path, uint32_t moduleOffset, std::shared_ptr<const std::vector<uint8_t>> bytes = nullptr)
        : path(std::move(path)), moduleOffset(moduleOffset), bytes(std::move(bytes)) {}
    std::string path;  // empty: the drive as the plan has it
    uint32_t moduleOffset = 0;
    // The file's bytes, read once (a module from a FIFO or standard input):
    // every run of the session reads these rather than the path again.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    bool operator==(const OwnFile&) const = default;
};
// This executable as its own file, with the module the build or a user
// appended to it.
OwnFile thisExecutable();

// The PC that the options describe, with KESTEL2.EXE on its drive standing for
// `executablePath`.
machine::MachineOptions machineOptions(const Options& options, const std::string& executablePath);

}  // namespace host
