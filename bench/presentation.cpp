// The whole presentation as `kestel2 --headless --autoplay` runs it, with the
// card and the project's module, no capture: virtual seconds per host second.
// Before the measurement it prints the frame at which each scene began.
//
// The module comes from the kestel2 executable built beside this benchmark
// (../kestel2, or the path in K2_EXECUTABLE), where the build appended it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/media/files.h"
#include "host/module/append.h"
#include "host/run/executable.h"
#include "host/run/options.h"
#include "host/run/run.h"
#include "machine/machine.h"
#include "scenes/scenes.h"
#include "startup/program.h"

namespace {

// The executable's module record, as append-module reads it.
std::optional<host::OwnFile> findExecutable(std::string& error) {
    const char* given = std::getenv("K2_EXECUTABLE");
    std::filesystem::path path = given ? std::filesystem::path(given)
                                       : std::filesystem::path(host::ownExecutablePath()).parent_path().parent_path() / "kestel2";
    std::vector<uint8_t> file;
    if (!host::readWholeFile(path.string(), file, error)) {
        error += " (build kestel2, or set K2_EXECUTABLE)";
        return std::nullopt;
    }
    appendmodule::Record record;
    if (appendmodule::findRecord(file, record, error) && record.length &&
        uint64_t(record.offset) + record.length == file.size())
        return host::OwnFile{path.string(), record.offset};
    error = path.string() + " carries no module (the build appends one after linking)";
    return std::nullopt;
}

struct Walk {
    machine::RunResult result;
    double virtualSeconds = 0;
    uint64_t sceneFrames[5] = {};  // the retrace at which each scene began
};

// One look a retrace: which scene is running.
class SceneLog final : public host::FrontEnd {
public:
    explicit SceneLog(Walk& walk) : walk_(walk) {}
    void atRetrace(host::Run& run) override {
        if (!run.program()) return;
        auto scene = size_t(run.program()->scenes.current);
        if (scene && !walk_.sceneFrames[scene]) walk_.sceneFrames[scene] = run.retrace();
    }

private:
    Walk& walk_;
};

Walk runOnce(const host::OwnFile& exe) {
    host::Options options;
    options.autoplay = true;
    host::PlannedRun planned = host::planRun(options, false, exe.path);
    host::Run run(*planned.plan);
    Walk walk;
    SceneLog log(walk);
    run.addFrontEnd(log);
    kestel::BuildSettings settings = kestel::defaultBuildSettings();
    settings.moduleFileOffset = exe.moduleOffset;
    walk.result = run.run(settings).result;
    walk.virtualSeconds = machine::ticksToSeconds(run.machine().now());
    return walk;
}

void wholePresentation(benchmark::State& state, const host::OwnFile& exe) {
    double virtualSeconds = 0;
    for (auto _ : state) {
        Walk run = runOnce(exe);
        if (run.result.end != machine::RunEnd::Kind::Exited || run.result.exitCode != 0) {
            state.SkipWithError(("the presentation did not end by itself with exit code 0: " + run.result.message).c_str());
            return;
        }
        virtualSeconds += run.virtualSeconds;
    }
    state.counters["virtual_s"] = benchmark::Counter(virtualSeconds / double(state.iterations()));
    state.counters["virtual_s_per_host_s"] = benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string error;
    auto exe = findExecutable(error);
    if (!exe) {
        std::fprintf(stderr, "bench_presentation: %s\n", error.c_str());
        return 1;
    }
    Walk first = runOnce(*exe);
    static const char* const kNames[] = {"", "opening wipe", "figure rise", "text pager", "closing scroller"};
    std::printf("autoplay run: exit code %d after %.2f s of virtual time; scenes began at frame", first.result.exitCode,
                first.virtualSeconds);
    for (int s = 1; s <= 4; ++s) std::printf("%s %llu (%s)", s == 1 ? "" : ",", (unsigned long long)first.sceneFrames[s], kNames[s]);
    std::printf("\n");
    benchmark::RegisterBenchmark("WholePresentationAutoplay", wholePresentation, *exe)
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
