// Rendering whole modules to WAV files: modrender (the presentation's player on
// the emulated PC and card; as it is, resampled to 48000 Hz, and at the card's
// own rate, which is the PC and the card alone), openmpt123 --render and
// xmp -o, side by side on the same modules, each playing the song once by its
// own rules. The three run
// one after the other, module by module, in rounds, and each ratio is taken
// within a round, so that a machine that slows down or speeds up between
// rounds moves all three together. The players do not agree on how long a
// song lasts (loops, jumps), so the ratios are of time per second of music,
// each player's music being what its WAV file holds.
//
//   build/bench/bench_player_render [--rounds N] [MODULE...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const kModules[] = {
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

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

struct Timing {
    double wall = 0, cpu = 0;  // seconds; cpu is the child's user + system
    bool ok = false;
};

// Runs argv[0] with its output thrown away, as a user would run it.
Timing run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    Timing t;
    if (pid < 0) return t;
    int status = 0;
    struct rusage use {};
    if (wait4(pid, &status, 0, &use) != pid) return t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

struct Sound {
    double seconds = 0;
    uint32_t rate = 0;
};

// Seconds of sound in a PCM WAV file and its rate, from its format and data
// chunks; nothing if unreadable.
Sound wavSound(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return {};
    uint32_t rate = 0, blockAlign = 0;
    for (char head[8]; in.read(head, 8);) {
        uint32_t size = uint32_t(uint8_t(head[4])) | uint32_t(uint8_t(head[5])) << 8 | uint32_t(uint8_t(head[6])) << 16 |
                        uint32_t(uint8_t(head[7])) << 24;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            std::vector<uint8_t> f(size);
            if (size < 16 || !in.read(reinterpret_cast<char*>(f.data()), size)) return {};
            rate = uint32_t(f[4]) | uint32_t(f[5]) << 8 | uint32_t(f[6]) << 16 | uint32_t(f[7]) << 24;
            blockAlign = uint32_t(f[12]) | uint32_t(f[13]) << 8;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!rate || !blockAlign) return {};
            return Sound{double(size) / blockAlign / rate, rate};
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return {};
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Player {
    const char* name;
    bool ours;  // one of modrender's forms, compared with each of the others
    // The command that renders `module` (a copy in the work folder) to `wav`.
    std::vector<std::string> (*command)(const std::string& module, const std::string& wav);
    std::string (*output)(const std::string& module, const std::string& wav);
};

std::vector<std::string> modrender(const std::string& module, const std::string& wav) {
    return {here() + "/../tools/modrender/modrender", module, "--wav", wav};
}
// The card's own rate: the emulated PC and card alone, without the resampler.
std::vector<std::string> modrenderCard(const std::string& module, const std::string& wav) {
    return {here() + "/../tools/modrender/modrender", module, "--rate", "card", "--wav", wav};
}
std::string asGiven(const std::string&, const std::string& wav) { return wav; }
std::vector<std::string> openmpt(const std::string& module, const std::string&) {
    return {"openmpt123", "--quiet", "--render", "--force", "--no-float", module};
}
// --render writes the module's name with .wav beside it.
std::string besideModule(const std::string& module, const std::string&) { return module + ".wav"; }
std::vector<std::string> xmp(const std::string& module, const std::string& wav) {
    return {"xmp", "--quiet", "-o", wav, module};
}

const Player kPlayers[] = {{"modrender", true, modrender, asGiven},
                           {"modrender --rate card", true, modrenderCard, asGiven},
                           {"openmpt123", false, openmpt, besideModule},
                           {"xmp", false, xmp, asGiven}};
constexpr size_t kCount = std::size(kPlayers);

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::vector<std::string> modules;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "-h" || a == "--help") {
            std::printf("usage: bench_player_render [--rounds N] [MODULE...]\n"
                        "Renders each module with modrender (as it is and at the card's rate), openmpt123 and\n"
                        "xmp in turn, N rounds (default 5),\n"
                        "and prints the seconds of music each made, the median times and the median ratios\n"
                        "of time per second of music, taken round by round.\n");
            return 0;
        } else {
            modules.push_back(a);
        }
    }
    if (modules.empty()) {
        for (const char* m : kModules) {
            if (exists(m)) modules.push_back(m);
            else std::fprintf(stderr, "missing %s: install Debian's circuslinux-data, bugsquish and freedroid-data\n", m);
        }
    }
    if (modules.empty()) return 1;

    std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/k2bench_" +
                      std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    std::printf("%-22s %-22s %9s %7s %8s %8s %15s\n", "module", "player", "music s", "Hz", "wall s", "cpu s",
                "per music s");
    int failures = 0;
    for (const std::string& source : modules) {
        std::string module = dir + "/" + baseName(source);
        {
            std::ifstream in(source, std::ios::binary);
            std::ofstream out(module, std::ios::binary);
            out << in.rdbuf();
        }
        std::vector<double> wall[kCount], cpu[kCount], ratio[kCount][kCount], cpuRatio[kCount][kCount];
        double music[kCount] = {};
        uint32_t rate[kCount] = {};
        for (int r = 0; r < rounds; ++r) {
            double perMusic[kCount] = {}, cpuPerMusic[kCount] = {};
            for (size_t p = 0; p < kCount; ++p) {
                std::string wav = module + "." + kPlayers[p].name + ".wav";
                Timing t = run(kPlayers[p].command(module, wav));
                std::string written = kPlayers[p].output(module, wav);
                Sound sound = wavSound(written);
                music[p] = sound.seconds;
                rate[p] = sound.rate;
                std::remove(written.c_str());
                if (!t.ok || music[p] <= 0) {
                    std::fprintf(stderr, "%s failed on %s\n", kPlayers[p].name, source.c_str());
                    ++failures;
                    continue;
                }
                wall[p].push_back(t.wall);
                cpu[p].push_back(t.cpu);
                perMusic[p] = t.wall / music[p];
                cpuPerMusic[p] = t.cpu / music[p];
            }
            for (size_t a = 0; a < kCount; ++a) {
                for (size_t b = 0; b < kCount; ++b) {
                    if (!kPlayers[a].ours || kPlayers[b].ours) continue;
                    if (perMusic[a] > 0 && perMusic[b] > 0) ratio[a][b].push_back(perMusic[a] / perMusic[b]);
                    if (cpuPerMusic[a] > 0 && cpuPerMusic[b] > 0)
                        cpuRatio[a][b].push_back(cpuPerMusic[a] / cpuPerMusic[b]);
                }
            }
        }
        for (size_t p = 0; p < kCount; ++p) {
            double w = median(wall[p]);
            std::printf("%-22s %-22s %9.1f %7u %8.3f %8.3f %12.3f ms\n", p == 0 ? baseName(source).c_str() : "",
                        kPlayers[p].name, music[p], rate[p], w, median(cpu[p]), music[p] > 0 ? 1000 * w / music[p] : 0.0);
        }
        for (size_t a = 0; a < kCount; ++a) {
            for (size_t b = 0; b < kCount; ++b) {
                if (ratio[a][b].empty()) continue;
                std::string pair = std::string(kPlayers[a].name) + " / " + kPlayers[b].name;
                std::printf("%-22s %-39s wall %6.3f  cpu %6.3f\n", "", pair.c_str(), median(ratio[a][b]),
                            median(cpuRatio[a][b]));
            }
        }
    }
    std::printf("ratios: time (wall, and user + system) per second of music, over the other's, the median of\n"
                "%d rounds; the other figures are medians too. Each writes 16-bit stereo at its rate (Hz).\n",
                rounds);
    std::remove(dir.c_str());
    rmdir(dir.c_str());
    return failures ? 1 : 0;
}
