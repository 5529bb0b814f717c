// Rendering whole modules to WAV files: modrender (the presentation's player
// on the emulated PC and card), openmpt123 --render and xmp -o, side by side
// on the same modules, each the song once. Prints each one's time and the
// ratios at the end.
//
//   build/bench/bench_player_render [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const char* kModules[] = {
    "/usr/share/games/circuslinux/data/music/finally.mod",
    "/usr/share/games/bugsquish/music/adventures.mod",
    "/usr/share/games/freedroid/sound/dreamfish-sanxion.mod",
    "/usr/share/games/freedroid/sound/starpaws.mod",
};

std::string here() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string path = buf;
    return path.substr(0, path.rfind('/'));
}

std::string workDir() {
    static const std::string dir = [] {
        std::string d = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/k2bench_" + std::to_string(getpid());
        mkdir(d.c_str(), 0755);
        return d;
    }();
    return dir;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

struct Tool {
    const char* name;
    // The command that renders `module` (a copy in the work folder) to `wav`.
    std::string (*command)(const std::string& module, const std::string& wav);
};

std::string modrenderCommand(const std::string& module, const std::string& wav) {
    return here() + "/../tools/modrender/modrender '" + module + "' --wav '" + wav + "'";
}
std::string openmptCommand(const std::string& module, const std::string&) {
    // --render writes the module's name with .wav beside it.
    return "openmpt123 --quiet --render --force --no-float '" + module + "'";
}
std::string xmpCommand(const std::string& module, const std::string& wav) {
    return "xmp --quiet -o '" + wav + "' '" + module + "'";
}

const Tool kTools[] = {{"modrender", modrenderCommand}, {"openmpt123", openmptCommand}, {"xmp", xmpCommand}};

std::map<std::string, std::map<std::string, double>> seconds;  // module -> tool -> mean seconds
std::map<std::string, double> musicSeconds;                       // module -> the song's length, as modrender played it

void render(benchmark::State& state, const Tool& tool, const std::string& source) {
    std::string module = workDir() + "/" + baseName(source);
    std::string copy = "cp '" + source + "' '" + module + "'";
    if (std::system(copy.c_str()) != 0) {
        state.SkipWithError(("cannot copy " + source).c_str());
        return;
    }
    std::string wav = module + "." + tool.name + ".wav";
    std::string log = module + "." + tool.name + ".log";
    std::string command = tool.command(module, wav) + " >/dev/null 2>'" + log + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
    }
    // modrender says how much music it made: "...: 101.65 s of music, ...".
    if (std::FILE* f = std::fopen(log.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            std::string l = line;
            size_t at = l.find(" s of music");
            if (at == std::string::npos) continue;
            size_t from = l.rfind(' ', at - 1);
            musicSeconds[baseName(source)] = std::atof(l.substr(from + 1, at - from - 1).c_str());
        }
        std::fclose(f);
    }
}

class Collector final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type == Run::RT_Aggregate) continue;
            std::string name = r.benchmark_name();
            std::string tool = name.substr(0, name.find('/'));
            std::string module = name.substr(name.find('/') + 1);
            module = module.substr(0, module.find('/'));
            seconds[module][tool] = r.GetAdjustedRealTime() / 1000.0;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool any = false;
    for (const char* m : kModules) {
        if (!exists(m)) {
            std::fprintf(stderr, "missing %s: install Debian's circuslinux-data, bugsquish and freedroid-data\n", m);
            continue;
        }
        any = true;
        for (const Tool& t : kTools) {
            std::string name = std::string(t.name) + "/" + baseName(m);
            benchmark::RegisterBenchmark(name.c_str(), [&t, m](benchmark::State& s) { render(s, t, m); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
        }
    }
    if (!any) return 1;
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\n%-26s %9s %12s %12s %9s %18s %14s\n", "module", "music s", "modrender s", "openmpt123 s", "xmp s",
                "modrender/openmpt", "modrender/xmp");
    for (const auto& [module, t] : seconds) {
        auto get = [&t](const char* tool) { return t.count(tool) ? t.at(tool) : 0.0; };
        double a = get("modrender"), b = get("openmpt123"), c = get("xmp");
        std::printf("%-26s %9.1f %12.3f %12.3f %9.3f %18.2f %14.2f\n", module.c_str(), musicSeconds[module], a, b, c,
                    b > 0 ? a / b : 0.0, c > 0 ? a / c : 0.0);
    }
    std::printf("modrender writes 30870 Hz (the card's rate with 20 voices), openmpt123 48000 Hz, xmp 44100 Hz.\n");
    std::string clean = "rm -rf '" + workDir() + "'";
    return std::system(clean.c_str()) == 0 ? 0 : 1;
}
