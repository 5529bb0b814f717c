// What the window costs the host: kestel2 in its window on a virtual X display
// with the renderer kestel2 picks there, as a user gets it, for 20 s at the PC's 70 frames a second, with
// SDL's dummy sound device and muted. The figure is the process's user + sys
// time over the wall time of the stretch, in per cent of one core, measured
// from /proc while it runs; the median of a few runs each.
//
// Two stretches: the opening (text screen, wipe, hold, fade, rise) with the
// card and the project's module, and the closing scroller, reached on a PC
// without the card by one ESC in the pager, where every frame changes.
//
// The executable is ../kestel2 beside this benchmark, or K2_EXECUTABLE. The
// display is a virtual one of the benchmark's own, made by xvfb-run (Debian's
// xvfb), never the desktop's.
// Usage: bench_window [RUNS]   (default 3)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/run/executable.h"

namespace {

struct Case {
    const char* name;
    std::vector<std::string> args;
    double from, to;  // the stretch measured, in wall seconds from the start
};

struct Sample {
    double wall;
    double cpu;  // user + sys seconds so far
};

double cpuSecondsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int n = 3; n <= 15 && fields >> f; ++n) {
        if (n == 14) utime = std::stoull(f);
        if (n == 15) stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Result {
    double percent = -1;      // the stretch
    double wholePercent = -1;  // the whole run, from wait4
    std::string stats;
    std::string renderer;  // kestel2's line naming the renderer it drew with
};

Result runOnce(const std::string& exe, const Case& c) {
    std::vector<std::string> args = {exe};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--stats");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string errPath = std::filesystem::temp_directory_path() / ("k2bench-window-" + std::to_string(getpid()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    auto start = std::chrono::steady_clock::now();
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Result r;
    if (rc != 0) return r;
    auto since = [&start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    std::vector<Sample> samples;
    int status = 0;
    struct rusage usage {};
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        double cpu = cpuSecondsOf(pid);
        if (cpu >= 0) samples.push_back({since(), cpu});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    double wall = since();
    auto at = [&samples](double t) {
        for (const Sample& s : samples)
            if (s.wall >= t) return s;
        return samples.empty() ? Sample{0, 0} : samples.back();
    };
    Sample a = at(c.from), b = at(c.to);
    if (b.wall > a.wall) r.percent = 100 * (b.cpu - a.cpu) / (b.wall - a.wall);
    double whole = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.wholePercent = 100 * whole / wall;
    std::ifstream err(errPath);
    for (std::string line; std::getline(err, line);) {
        if (line.find("frames shown") != std::string::npos) r.stats = line;
        if (line.find("the window drawn by") != std::string::npos) r.renderer = line;
    }
    std::filesystem::remove(errPath);
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* given = std::getenv("K2_EXECUTABLE");
    std::string exe = given ? given
                            : (std::filesystem::path(host::ownExecutablePath()).parent_path().parent_path() / "kestel2").string();
    if (access(exe.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "bench_window: cannot run %s (build kestel2, or set K2_EXECUTABLE)\n", exe.c_str());
        return 1;
    }
    // Under a display of its own: the benchmark runs itself again through
    // xvfb-run, which says in the environment that it is done.
    if (!std::getenv("K2_BENCH_DISPLAY")) {
        setenv("K2_BENCH_DISPLAY", "xvfb-run", 1);
        const std::string self = host::ownExecutablePath();
        std::vector<const char*> again = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", self.c_str()};
        for (int i = 1; i < argc; ++i) again.push_back(argv[i]);
        again.push_back(nullptr);
        execvp("xvfb-run", const_cast<char* const*>(again.data()));
        std::fprintf(stderr, "bench_window: cannot start xvfb-run (on Debian: apt-get install xvfb)\n");
        return 1;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const Case kCases[] = {
        {"opening, sound", {"--seconds", "20"}, 0, 20},
        {"opening, muted", {"--seconds", "20", "--mute"}, 0, 20},
        {"scroller, sound", {"--no-gus", "--keys", "12:esc", "--seconds", "37"}, 16.5, 36.5},
        {"scroller, muted", {"--no-gus", "--keys", "12:esc", "--seconds", "37", "--mute"}, 16.5, 36.5},
    };
    std::printf("kestel2 in a 960x720 window on Xvfb, its own choice of renderer (SDL_RENDER_DRIVER=%s), "
                "SDL_AUDIODRIVER=dummy;\n"
                "user+sys over wall time of 20 s, %% of one core, median of %d runs (the whole run's figure beside)\n",
                std::getenv("SDL_RENDER_DRIVER") ? std::getenv("SDL_RENDER_DRIVER") : "unset", runs);
    bool allWithin = true;
    for (const Case& c : kCases) {
        std::vector<double> stretch, whole;
        std::string stats, renderer;
        for (int i = 0; i < runs; ++i) {
            Result r = runOnce(exe, c);
            stretch.push_back(r.percent);
            whole.push_back(r.wholePercent);
            stats = r.stats;
            renderer = r.renderer;
        }
        double m = median(stretch);
        allWithin = allWithin && m >= 0 && m <= 5.0;
        std::printf("  %-16s %5.2f %%   (runs:", c.name, m);
        for (double s : stretch) std::printf(" %.2f", s);
        std::printf("; whole run %.2f %%)\n", median(whole));
        if (!stats.empty()) std::printf("      %s\n", stats.c_str());
        if (!renderer.empty()) std::printf("      %s\n", renderer.c_str());
    }
    std::printf("%s\n", allWithin ? "every stretch within 5 % of one core" : "SOME STRETCH ABOVE 5 % OF ONE CORE");
    return allWithin ? 0 : 1;
}
