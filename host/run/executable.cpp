/*
 * Packs the presentation as an executable for the emulated PC, and turns the host's options into
 * that PC; the drive entry standing for the program's own file ties the two together.
 */
#include "host/run/executable.h"

#include <unistd.h>

#include <climits>

namespace host {

machine::Executable presentationExecutable(const kestel::BuildSettings& given, ProgramView* view) {
    kestel::BuildSettings settings = given;
    if (view) {
        view->program = nullptr;
        // The view is filled before the caller's observer runs, so that observer can already read
        // it. The entry keeps the pointer, so `view` must outlive the executable's runs.
        settings.observer = [view, observer = given.observer](kestel::Presentation& p) {
            view->program = &p;
            if (observer) observer(p);
        };
    }
    machine::Executable exe;
    exe.name = kestel::kOwnFileName;
    exe.image = kestel::buildImage(settings.banner);
    exe.entryOffset = kestel::ImageLayout::kEntryOffset;
    exe.stackBytes = kestel::kStackBytes;
    exe.entry = [settings](pc::Pc& pc) { kestel::programEntry(pc, settings); };
    return exe;
}

std::string ownExecutablePath() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return buf;
}

OwnFile thisExecutable() { return OwnFile{ownExecutablePath(), kestel::appendedModuleOffset()}; }

machine::MachineOptions machineOptions(const Options& o, const std::string& executablePath) {
    machine::MachineOptions m;
    m.displayCode = o.displayCode;
    m.conventionalBytes = o.memoryKb * 1024u;
    m.gusPresent = o.gus;
    m.gus.basePort = o.gusPort;
    m.gus.memoryBytes = o.gusMemoryKb * 1024u;
    if (!executablePath.empty()) m.drive[kestel::kOwnFileName] = executablePath;
    return m;
}

}  // namespace host
