// libFuzzer target: arbitrary bytes as the module appended to the executable.
// The presentation's own loader reads them on the emulated PC with a 256 KB
// card, and the player plays two seconds of whatever came of it. Any fault of
// the emulated PC, any out-of-range access (the build checks them) or a load
// that claims success without a pattern store is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "gus/driver.h"
#include "machine/machine.h"
#include "player/player.h"
#include "startup/program.h"
#include "startup/services.h"

namespace {

constexpr double kPlaySeconds = 2.0;

const std::string& modulePath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/k2fuzz_" + std::to_string(getpid()) + ".mod";
    }();
    return path;
}

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "fuzz-loader: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::FILE* f = std::fopen(modulePath().c_str(), "wb");
        if (!f) finding("cannot write " + modulePath());
        if (size && std::fwrite(data, 1, size, f) != size) finding("cannot write " + modulePath());
        std::fclose(f);
    }
    machine::MachineOptions o;
    o.gusPresent = true;
    o.gus.memoryBytes = 256 * 1024;
    o.drive["KESTEL2.EXE"] = modulePath();
    machine::Machine m(o);

    kestel::BuildSettings settings;
    settings.banner = "fuzz";
    bool done = false;
    std::string problem;
    machine::Executable exe;
    exe.image = kestel::buildImage(settings.banner);
    exe.entry = [&](pc::Pc& pc) {
        auto program = kestel::bringUpProgram(pc, settings);
        kestel::Presentation& p = *program;
        kestel::shrinkProgramBlock(p);
        p.startup.gusBasePort = p.player.port = o.gus.basePort;
        kestel::initCard(p);
        kestel::resetSongState(p);
        if (kestel::loadModule(p, p.far(p.layout.ownFileName))) {
            if (p.module.loadStatus != 0 || !p.module.patterns) problem = "a load without its pattern store";
            m.callAt(m.now() + machine::secondsToTicks(kPlaySeconds), [&done] { done = true; });
            kestel::startPlayer(p);
            while (!done) pc.idle();
            kestel::stopPlayer(p);
            kestel::freeModule(p);
        } else if (p.module.loadStatus == 0 || p.module.loadStatus > 3) {
            problem = "a failed load with status " + std::to_string(p.module.loadStatus);
        }
        kestel::services::exitProgram(pc, 0);
    };
    machine::RunResult r = m.run(exe);
    if (r.end != machine::RunEnd::Kind::Exited) finding("the emulated PC stopped: " + r.message);
    if (!problem.empty()) finding(problem);
    return 0;
}
