/*
 * Runs the presentation, or a single routine given its Presentation, on a machine the caller owns,
 * by handing that machine an executable made from the build settings. Keys reach it as a script
 * scheduled ahead of the run or from a walk that looks at the program frame by frame. Script, walk
 * and power-off time have to be in place before m.run, which returns the result.
 */
#include "tests/support/harness.h"

#include "host/run/autoplay.h"
#include "host/run/executable.h"
#include "host/run/keyscript.h"
#include "startup/services.h"

namespace k2test {

kestel::BuildSettings testBuild() {
    kestel::BuildSettings s;
    s.banner = "TEST BANNER";
    s.moduleFileOffset = 0;
    return s;
}

machine::MachineOptions pcOptions(bool withCard) {
    machine::MachineOptions o;
    o.gusPresent = withCard;
    return o;
}

machine::RunResult runRoutine(machine::Machine& m, const std::function<void(kestel::Presentation&)>& body,
                              kestel::BuildSettings settings) {
    machine::Executable exe = host::presentationExecutable(settings);
    // `body` is held by reference, so the entry must not outlive this call; the settings are
    // copied.
    exe.entry = [&body, settings](pc::Pc& pc) {
        auto p = kestel::bringUpProgram(pc, settings);
        body(*p);
        kestel::services::exitProgram(pc, 0);
    };
    return m.run(exe);
}

void addAutoplay(machine::Machine& m, kestel::BuildSettings& settings) {
    struct Walk {
        host::Autoplay autoplay;
        const kestel::Presentation* program = nullptr;
        std::vector<host::Autoplay::Key> keys;
        std::function<void(uint64_t)> look;
    };
    auto walk = std::make_shared<Walk>();
    settings.observer = [walk, observer = settings.observer](kestel::Presentation& p) {
        walk->program = &p;
        if (observer) observer(p);
    };
    // A raw pointer, because `look` lives inside the Walk: a shared_ptr here would make the Walk
    // own itself and never be freed.
    walk->look = [&m, w = walk.get()](uint64_t frame) {
        w->keys.clear();
        w->autoplay.atRetrace(w->program, frame, w->keys);
        for (const auto& k : w->keys) host::sendToPc(m.keyboard(), k.key, k.down);
        m.callAtFrame(frame + 1, [w, frame] { w->look(frame + 1); });
    };
    // The walk lives as long as the machine's callbacks hold it.
    m.callAtFrame(0, [walk] { walk->look(0); });
}

std::string escapeEverywhere(double seconds) {
    std::string keys;
    // The end is excluded: 1.5 seconds gives 0.500000:esc,1.000000:esc, and 0.5 or less gives an
    // empty script.
    for (int i = 1; i * 0.5 < seconds; ++i) keys += (keys.empty() ? "" : ",") + std::to_string(i * 0.5) + ":esc";
    return keys;
}

machine::RunResult runPresentation(machine::Machine& m, double seconds, const std::string& keys,
                                   kestel::BuildSettings settings) {
    std::string error;
    auto script = host::parseKeyScript(keys, error);
    if (!script) throw std::runtime_error(error);
    host::scheduleKeys(m, *script);
    m.powerOffAt(machine::secondsToTicks(seconds));
    return m.run(host::presentationExecutable(settings));
}

}  // namespace k2test
