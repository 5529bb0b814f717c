// modrender: plays MOD files through the presentation's loader and player on
// the emulated PC and card, to WAV files, to a tick-by-tick text trace, or to
// a description of the module.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/media/files.h"
#include "host/media/wav_writer.h"
#include "host/run/options.h"
#include "tools/modrender/render.h"
#include "tools/modrender/wav_output.h"

namespace {

const char* kHelp =
    "Usage: modrender [OPTIONS] FILE.mod...\n"
    "\n"
    "Plays ProTracker modules through kestel2's own loader and player on the\n"
    "emulated PC and its GF1 card, with no scenes: to WAV files, to a trace of\n"
    "every tick, or to a description of each module.\n"
    "\n"
    "Output:\n"
    "  -o, --output FILE     write the sound as a 16-bit stereo WAV file; '-' is\n"
    "                        standard output; with several modules, an existing\n"
    "                        folder, which gets one NAME.wav per module\n"
    "      --wav FILE        the same (the name kestel2 uses)\n"
    "      --trace           print one line per tick on standard output:\n"
    "                        T <tick> O <order> R <row> S <speed> B <tempo> |\n"
    "                        <period> <volume> <sample> | ... (one per channel)\n"
    "  -i, --info            describe each module: title, layout, length in time,\n"
    "                        order list, samples with their names, sizes and loops\n"
    "\n"
    "Sound:\n"
    "  -r, --rate HZ         the WAV file's rate, 8000 to 192000 (default 48000,\n"
    "                        resampled as kestel2 resamples its capture); 'card'\n"
    "                        keeps the card's own rate (617400 / 20 = 30870 Hz)\n"
    "  -g, --gain DB         scale the sound by DB decibels, -60 to 30 (default 0)\n"
    "      --gus-memory KB   the card's memory: 256, 512, 768 or 1024 (default)\n"
    "\n"
    "Length:\n"
    "      --seconds S       play S seconds of music\n"
    "      --loops N         play until the song has come round to its start N\n"
    "                        times (the default is 1: the song once)\n"
    "\n"
    "Other:\n"
    "  -q, --quiet           no progress and no summary on standard error\n"
    "  -h, --help            this text\n"
    "  -V, --version         the version\n"
    "\n"
    "On a terminal, standard error shows where the song is and the time left.\n"
    "Warnings name what in a module this player does not play as others do:\n"
    "data missing from a file that ends early, commands left without effect,\n"
    "and sound that passed the range of 16 bits, with the --gain that fits.\n"
    "\n"
    "Exit status:\n"
    "  0  every module played\n"
    "  1  a file was not a playable MOD file, or could not be read or written\n"
    "  2  bad options\n";

struct Settings {
    std::vector<std::string> modules;
    std::string output;
    bool trace = false, info = false, quiet = false;
    int rate = 48000;  // 0: the card's own
    double gainDb = 0;
    std::optional<double> seconds;
    int loops = 1;
    bool loopsGiven = false;
    uint32_t cardMemoryKb = machine::kGf1MaxMemoryBytes / 1024;
};

std::string minutes(double s) {
    char b[32];
    int m = int(s / 60);
    std::snprintf(b, sizeof b, "%d:%05.2f", m, s - 60.0 * m);
    return b;
}

// Where the WAV file of `module` goes when the output names a folder.
std::string wavInFolder(const std::string& folder, const std::string& module) {
    std::filesystem::path name = std::filesystem::path(module).filename();
    std::string ext = name.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".mod") name.replace_extension(".wav");
    else name += ".wav";
    return (std::filesystem::path(folder) / name).string();
}

// The song's length in time as this player plays it: the same request with
// nothing written.
std::optional<double> songSeconds(const Settings& s, const std::string& module, int loops) {
    modrender::Request q;
    q.modulePath = module;
    q.loops = loops;
    q.maxSeconds = 1800.0 * loops;
    q.cardMemoryBytes = s.cardMemoryKb * 1024;
    modrender::Result r = modrender::render(q);
    if (!r.played) return std::nullopt;
    return r.seconds;
}

void printInfo(const std::string& module, const modcheck::Report& r, std::optional<double> length, uint32_t cardBytes) {
    const kestel::ModuleLayout& l = r.layout;
    std::printf("%s\n", module.c_str());
    std::printf("  title        \"%s\"\n", modcheck::title(r).c_str());
    if (l.thirtyOneSamples)
        std::printf("  layout       %.4s: %d channels, 31 samples\n", reinterpret_cast<const char*>(&r.header[1080]),
                    l.channelCount);
    else
        std::printf("  layout       no signature: 4 channels, 15 samples\n");
    std::printf("  song         %d order%s, restart byte %d, %d pattern%s\n", l.songLength, l.songLength == 1 ? "" : "s",
                l.restartPosition, l.highestPattern + 1, l.highestPattern ? "s" : "");
    if (length) std::printf("  length       %s (the song once, as kestel2 plays it)\n", minutes(*length).c_str());
    std::printf("  orders      ");
    for (int i = 0; i < std::max<int>(l.songLength, 1); ++i) std::printf(" %d", l.orderList[size_t(i)]);
    std::printf("\n");
    std::printf("  card memory  %u of %u bytes\n", r.cardBytes, cardBytes);
    std::printf("  samples       #  %-22s  %6s  %3s  %4s  %s\n", "name", "bytes", "vol", "fine", "loop (bytes)");
    for (int s = 0; s < l.sampleCount; ++s) {
        const uint8_t* rec = kestel::sampleRecord(r.header.data(), s);
        uint32_t bytes = kestel::sampleFileBytes(r.header.data(), s);
        std::string name = modcheck::sampleName(r, s);
        if (bytes == 0 && name.empty()) continue;
        int fine = rec[24] & 0x0F;
        uint32_t loopStart = uint32_t(rec[26] << 8 | rec[27]), loopLength = uint32_t(rec[28] << 8 | rec[29]);
        if (l.thirtyOneSamples) {
            loopStart *= 2;
            loopLength *= 2;
        }
        std::string loop = loopLength > 2 ? std::to_string(loopStart) + " + " + std::to_string(loopLength) : "";
        std::printf("               %2d  %-22s  %6u  %3d  %+4d  %s\n", s + 1, name.c_str(), bytes, rec[25],
                    fine >= 8 ? fine - 16 : fine, loop.c_str());
    }
}

// Where the song is and the time left, rewritten in place on a terminal.
class Progress {
public:
    Progress(std::string name, double total) : name_(std::move(name)), total_(total) {}
    void tick(const modrender::TickState& t, double seconds, int songLength) {
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        std::fprintf(stderr, "\rmodrender: %s  order %3d of %d  %s of %s, %s left ", name_.c_str(), t.order,
                     songLength, minutes(seconds).c_str(), minutes(total_).c_str(),
                     minutes(std::max(0.0, total_ - seconds)).c_str());
        shown_ = true;
    }
    void done() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }

private:
    std::string name_;
    double total_;
    std::chrono::steady_clock::time_point last_{};
    bool shown_ = false;
};

// Plays one module as the settings ask; false when it could not be.
bool play(const Settings& s, const std::string& module, const std::string& wavPath, bool several) {
    auto fail = [](const std::string& why) {
        std::fprintf(stderr, "modrender: %s\n", why.c_str());
        return false;
    };
    modrender::Request q;
    q.modulePath = module;
    q.seconds = s.seconds;
    q.loops = s.loops;
    q.maxSeconds = 1800.0 * s.loops;
    q.cardMemoryBytes = s.cardMemoryKb * 1024;

    std::vector<uint8_t> bytes;
    std::string error;
    if (!host::readWholeFile(module, bytes, error)) return fail(error);
    modcheck::Report report = modcheck::examine(bytes);
    if (!report.notAModule.empty()) return fail(module + " is not a MOD file: " + report.notAModule);
    if (!report.playable()) return fail(module + " is not a module kestel2 plays: " + report.refused);
    if (!report.cutOff.empty()) std::fprintf(stderr, "modrender: warning: %s is cut off: %s\n", module.c_str(), report.cutOff.c_str());
    if (!report.withoutEffect.empty()) {
        std::fprintf(stderr, "modrender: warning: %s uses commands that this player leaves without effect, so the rows they "
                             "sit on sound different in other players:\n", module.c_str());
        for (const std::string& w : report.withoutEffect) std::fprintf(stderr, "modrender:   %s\n", w.c_str());
    }

    bool terminal = !s.quiet && isatty(STDERR_FILENO);
    bool rendering = !wavPath.empty() || s.trace;
    std::optional<double> once;
    if (s.info || (terminal && rendering && !s.seconds)) once = songSeconds(s, module, 1);
    if (s.info) printInfo(module, report, once, s.cardMemoryKb * 1024);
    if (!rendering) return true;

    // Rendering runs far ahead of anyone listening: the file takes the sound
    // in blocks of 256 KB (a second and more), fewer writes for the system.
    host::WavWriter wav(65536);
    std::optional<modrender::WavOutput> sound;
    if (!wavPath.empty()) {
        if (!wav.open(wavPath, error, {module})) return fail(error);
        if (s.rate > 0 && !wav.start(s.rate, error)) return fail(error);
        sound.emplace(wav, s.rate, std::pow(10.0, s.gainDb / 20));
        q.audio = &*sound;
    }
    std::optional<Progress> progress;
    if (terminal) {
        double total = s.seconds ? *s.seconds : once ? (s.loops == 1 ? *once : *songSeconds(s, module, s.loops)) : 0;
        progress.emplace(std::filesystem::path(module).filename().string(), total);
    }
    static char line[512];
    if (s.trace && several) std::printf("# %s\n", module.c_str());
    uint64_t ticks = 0;
    double tickSeconds = 0;
    q.onTick = [&](const modrender::TickState& t) {
        if (s.trace) {
            size_t n = modrender::formatTrace(t, line);
            line[n++] = '\n';
            std::fwrite(line, 1, n, stdout);
        }
        if (progress) {
            // Ticks come at tempo x 2 / 5 a second.
            tickSeconds += double(t.tick + 1 - ticks) / double(std::max(1, t.tempo * 2 / 5));
            ticks = t.tick + 1;
            progress->tick(t, tickSeconds, report.layout.songLength);
        }
    };
    modrender::Result r = modrender::render(q);
    if (progress) progress->done();
    if (!r.played) {
        wav.discard();
        return fail(r.error);
    }
    if (r.hitMaxSeconds)
        std::fprintf(stderr, "modrender: warning: %s stopped after %.0f s; the song had not come round %d time%s by then\n",
                     module.c_str(), r.seconds, s.loops, s.loops == 1 ? "" : "s");
    if (std::fflush(stdout) != 0) {
        wav.discard();
        return fail(std::string("cannot write the trace: ") + std::strerror(errno));
    }
    if (sound) {
        if (!sound->finish(error)) return fail(error);
        if (sound->clipped()) {
            // The gain that brings the peak just inside 16 bits, rounded down
            // to a tenth of a decibel.
            double over = 20 * std::log10(double(sound->mixPeak()) / 32767.0);
            double fits = std::floor((s.gainDb - over) * 10) / 10;
            std::fprintf(stderr,
                         "modrender: warning: %s: the sound reaches %lld, %.1f dB past the range of 16 bits, and %llu "
                         "samples were cut; --gain %.1f fits\n",
                         wavPath == "-" ? "standard output" : wavPath.c_str(), static_cast<long long>(sound->mixPeak()),
                         over, static_cast<unsigned long long>(sound->clipped()), fits);
        }
        if (!s.quiet)
            std::fprintf(stderr, "modrender: %s: %.2f s of music, %llu ticks, %llu frames at %d Hz, peak %d\n",
                         wavPath == "-" ? "standard output" : wavPath.c_str(), r.seconds,
                         static_cast<unsigned long long>(r.ticks), static_cast<unsigned long long>(sound->frames()),
                         sound->rate(), sound->peak());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine args("modrender", argc, argv);
    Settings s;
    std::string v;
    while (args.next()) {
        if (auto done = args.helpOrVersion(kHelp)) {
            return *done;
        } else if (args.flag({"--trace"})) {
            s.trace = true;
        } else if (args.flag({"--info", "-i"})) {
            s.info = true;
        } else if (args.flag({"--quiet", "-q"})) {
            s.quiet = true;
        } else if (args.option({"--output", "-o", "--wav"}, v, "the name of the WAV file to write")) {
            if (!s.output.empty() && !args.failed()) args.fail("give one output: " + s.output + " or " + v);
            s.output = v;
        } else if (args.option({"--rate", "-r"}, v, "a rate in Hz, like 48000, or 'card'")) {
            long hz = 0;
            if (v == "card") s.rate = 0;
            else if (cli::parseWhole(v, 8000, 192000, hz)) s.rate = int(hz);
            else args.fail(args.name() + " needs a rate from 8000 to 192000 Hz, or 'card' for the card's own");
        } else if (args.option({"--gain", "-g"}, v, "a gain in dB, like -3")) {
            double db = 0;
            if (!cli::parseNumber(v, db) || !(db >= -60 && db <= 30)) args.fail(args.name() + " needs a gain in dB from -60 to 30");
            s.gainDb = db;
        } else if (args.option({"--seconds"}, v, "a number of seconds")) {
            double sec = 0;
            if (!cli::parseNumber(v, sec) || !(sec > 0) || sec > 86400)
                args.fail("--seconds needs a number of seconds above 0 (at most 86400)");
            s.seconds = sec;
        } else if (args.option({"--loops"}, v, "a number of times")) {
            long n = 0;
            if (!cli::parseWhole(v, 1, 1000, n)) args.fail("--loops needs a whole number from 1 to 1000");
            s.loops = int(n);
            s.loopsGiven = true;
        } else if (host::takeCardMemory(args, s.cardMemoryKb)) {
        } else if (args.isOperand()) {
            s.modules.push_back(args.arg());
        } else {
            return args.unknownOption();
        }
        if (args.failed()) return args.usageError();
    }
    if (s.modules.empty()) return args.usageError("no module given");
    if (s.seconds && s.loopsGiven) return args.usageError("--seconds and --loops do not go together");
    if (s.output.empty() && !s.trace && !s.info)
        return args.usageError("nothing to write: give -o OUT.wav, --trace or --info");
    if (s.output == "-" && (s.trace || s.info)) return args.usageError("-o - and --trace or --info would all write to standard output");
    bool several = s.modules.size() > 1;
    bool folder = !s.output.empty() && s.output != "-" && std::filesystem::is_directory(s.output);
    if (several && !s.output.empty() && !folder)
        return args.usageError("with several modules, -o names an existing folder for their WAV files");

    int status = cli::kDone;
    for (const std::string& module : s.modules) {
        std::string wavPath = folder ? wavInFolder(s.output, module) : s.output;
        if (!play(s, module, wavPath, several)) status = cli::kFailed;
    }
    return status;
}
