// libFuzzer target: arbitrary bytes as the module appended to the executable.
// The presentation's own loader reads them on the emulated PC with a 256 KB
// card, and the player plays two seconds of whatever came of it, on the same
// machine as every run, whose waits pass straight on to its next event. Any
// fault of the emulated PC, any out-of-range access (the build checks them), a
// load that claims success without a pattern store or a module file that did
// not open is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/module/player_rig.h"
#include "machine/machine.h"
#include "player/player.h"
#include "startup/program.h"

namespace {

constexpr double kPlaySeconds = 2.0;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "fuzz-loader: %s\n", what.c_str());
    std::abort();
}

// The file the emulated DOS opens: an anonymous one in memory, named by its
// descriptor, so that no run leaves anything on disk however it ends.
struct ModuleFile {
    int fd = -1;
    std::string path;
};

const ModuleFile& moduleFile() {
    static const ModuleFile file = [] {
        ModuleFile f;
        f.fd = memfd_create("fuzz-loader-module", MFD_CLOEXEC);
        if (f.fd < 0) finding("cannot make the in-memory module file");
        f.path = "/proc/self/fd/" + std::to_string(f.fd);
        return f;
    }();
    return file;
}

void holdModule(const uint8_t* data, size_t size) {
    const ModuleFile& f = moduleFile();
    if (ftruncate(f.fd, 0) != 0) finding("cannot empty the in-memory module file");
    for (size_t done = 0; done < size;) {
        ssize_t n = pwrite(f.fd, data + done, size - done, off_t(done));
        if (n <= 0) finding("cannot fill the in-memory module file");
        done += size_t(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    holdModule(data, size);
    host::PlayerRig rig;
    rig.modulePath = moduleFile().path;
    rig.cardMemoryBytes = 256 * 1024;
    rig.banner = "fuzz";
    machine::Machine m(host::playerMachine(rig));
    bool done = false;
    std::string problem;
    rig.play = [&](kestel::Presentation& p, bool loaded) {
        if (loaded) {
            if (p.module.loadStatus != 0 || !p.module.patterns) problem = "a load without its pattern store";
            m.callAt(m.now() + machine::secondsToTicks(kPlaySeconds), [&done] { done = true; });
            host::playUntil(p, done);
        } else if (p.module.loadStatus == kestel::kNoFile) {
            // The harness always provides the file: not finding it is the harness's fault.
            problem = "the module file did not open";
        } else if (p.module.loadStatus == 0 || p.module.loadStatus > 3) {
            problem = "a failed load with status " + std::to_string(p.module.loadStatus);
        }
        return 0;
    };
    machine::RunResult r = m.run(host::playerExecutable(rig));
    if (r.end != machine::RunEnd::Kind::Exited) finding("the emulated PC stopped: " + r.message);
    if (!problem.empty()) finding(problem);
    return 0;
}
