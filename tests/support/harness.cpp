#include "tests/support/harness.h"

#include "app/keyscript.h"
#include "app/presentation.h"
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
    machine::Executable exe = app::presentationExecutable(settings);
    exe.entry = [&body, settings](pc::Pc& pc) {
        auto p = kestel::bringUpProgram(pc, settings);
        body(*p);
        kestel::services::exitProgram(pc, 0);
    };
    return m.run(exe);
}

std::string escapeEverywhere(double seconds) {
    std::string keys;
    for (int i = 1; i * 0.5 < seconds; ++i) keys += (keys.empty() ? "" : ",") + std::to_string(i * 0.5) + ":esc";
    return keys;
}

machine::RunResult runPresentation(machine::Machine& m, double seconds, const std::string& keys,
                                   kestel::BuildSettings settings) {
    std::string error;
    auto script = app::parseKeyScript(keys, error);
    if (!script) throw std::runtime_error(error);
    app::scheduleKeys(m, *script);
    m.powerOffAt(machine::secondsToTicks(seconds));
    return m.run(app::presentationExecutable(settings));
}

}  // namespace k2test
