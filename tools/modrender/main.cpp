// modrender: plays MOD files through the presentation's loader and player on
// the emulated PC and card: through the sound device with a view of the song
// on the terminal, to sound files (the whole mix, or each channel alone), to a
// tick-by-tick text trace, or to a description of the module.
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/media/files.h"
#include "host/media/signals.h"
#include "host/run/options.h"
#include "tools/modrender/description.h"
#include "tools/modrender/play.h"
#include "tools/modrender/render.h"
#include "tools/modrender/schedule.h"
#include "tools/modrender/settings.h"
#include "tools/modrender/sound_file.h"
#include "tools/modrender/sound_output.h"
#include "tools/modrender/threads.h"

namespace {

const char* kHelp =
    "Usage: modrender [OPTIONS] FILE.mod...\n"
    "\n"
    "Plays ProTracker modules through kestel2's own loader and player on the\n"
    "emulated PC and its GF1 card, with no scenes: through the sound device,\n"
    "to sound files, to a trace of every tick, or to a description of each\n"
    "module. '-' reads a module from standard input.\n"
    "\n"
    "Playing (no output given):\n"
    "  Each module plays through the sound device; on a terminal a view shows\n"
    "  the order and pattern, the rows around the one playing, a meter per\n"
    "  channel, the time and the warnings. Keys: space pause, left/right ten\n"
    "  seconds back/on, up/down the previous/next order entry, 1-8 mute or\n"
    "  unmute a channel, s then a digit solo one (s0 all back), +/- gain,\n"
    "  n/p next/previous file, q quit.\n"
    "\n"
    "Output:\n"
    "  -o, --output FILE     write the sound to FILE, in the format its extension\n"
    "                        names: .wav, .flac, .ogg (Vorbis) or .opus; '-' is\n"
    "                        standard output; with several modules, an existing\n"
    "                        folder, which gets one NAME.wav (or --format) each\n"
    "      --wav FILE        the same (the name kestel2 uses)\n"
    "      --format F        wav, flac, ogg or opus, where the name says nothing\n"
    "                        (standard output, a folder) or to write another\n"
    "      --bits N          16 (default) or 24 for WAV and FLAC; at 24 bits the\n"
    "                        card's full scale is 18 dB below the file's, so\n"
    "                        that nothing is ever cut at 0 dB\n"
    "      --stems DIR       write each channel alone, through the same card and\n"
    "                        mix, into the existing folder DIR: NAME.ch1.wav ...;\n"
    "                        the card's voices that play no channel rest at a\n"
    "                        steady level, in no stem: the stems and a render\n"
    "                        with every channel muted add up to the mix\n"
    "      --trace           print one line per tick on standard output:\n"
    "                        T <tick> O <order> R <row> S <speed> B <tempo> |\n"
    "                        <period> <volume> <sample> | ... (one per channel)\n"
    "  -i, --info            describe each module: title, layout, length in time,\n"
    "                        order list, samples with their names, sizes and loops\n"
    "      --json            with --info: one JSON object per module and line\n"
    "\n"
    "Sound:\n"
    "  -r, --rate HZ         the file's rate, 8000 to 192000 (default 48000,\n"
    "                        resampled as kestel2 resamples its capture); 'card'\n"
    "                        keeps the card's own rate (617400 / 20 = 30870 Hz)\n"
    "  -g, --gain DB         scale the sound by DB decibels, -60 to 30 (default 0)\n"
    "      --mute LIST       leave these channels out: 2 or 1,3 or 2-4\n"
    "      --solo LIST       only these channels\n"
    "      --gus-memory KB   the card's memory: 256, 512, 768 or 1024 (default)\n"
    "\n"
    "Length:\n"
    "      --seconds S       play S seconds of music\n"
    "      --loops N         play until the song has come round to its start N\n"
    "                        times (the default is 1: the song once)\n"
    "\n"
    "Other:\n"
    "  -j, --jobs N          render N modules at once, the longest first (default:\n"
    "                        one per core it may use); the messages still come in\n"
    "                        the files' order\n"
    "  -q, --quiet           no progress and no summary on standard error\n"
    "  -h, --help            this text\n"
    "  -V, --version         the version\n"
    "\n"
    "On a terminal, standard error shows where the song is and the time left.\n"
    "Warnings name what in a module this player does not play as others do:\n"
    "data missing from a file that ends early, commands left without effect,\n"
    "tempos its 1000 Hz clock plays slower, and sound that passed the range of\n"
    "the file's samples, with the --gain that fits.\n"
    "\n"
    "A file is written under a temporary name and takes its own only once it is\n"
    "whole: a full disk, or SIGINT (Ctrl+C), SIGTERM or SIGHUP, leaves each\n"
    "name as it was, and the files finished before stay.\n"
    "\n"
    "Exit status:\n"
    "  0     every module played\n"
    "  1     a file was not a playable MOD file, or could not be read or written\n"
    "  2     bad options\n"
    "  128+N stopped by signal N (Ctrl+C: 130), the file being written dropped\n";

using modrender::Settings;
using modrender::minutes;

// What one module's work says, on its way to the terminal: straight there
// while it is the only work, or kept until the modules before it have spoken.
class Messages {
public:
    explicit Messages(bool live) : live_(live) {}
    [[gnu::format(printf, 2, 3)]] void err(const char* format, ...) {
        va_list a, b;
        va_start(a, format);
        va_copy(b, a);
        int n = std::vsnprintf(nullptr, 0, format, a);
        va_end(a);
        std::string text(size_t(std::max(n, 0)) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, b);
        va_end(b);
        text.resize(size_t(std::max(n, 0)));
        std::string line = "modrender: " + text + "\n";
        if (live_) std::fputs(line.c_str(), stderr);
        else err_ += line;
    }
    void out(const char* data, size_t n) {
        if (live_) std::fwrite(data, 1, n, stdout);
        else out_.append(data, n);
    }
    void out(const std::string& s) { out(s.data(), s.size()); }
    bool live() const { return live_; }
    // What was kept, to another's messages.
    void passTo(Messages& to) {
        to.out(out_);
        if (to.live_) std::fputs(err_.c_str(), stderr);
        else to.err_ += err_;
        out_.clear();
        err_.clear();
    }
    // What was kept, in the order it was said.
    void release() {
        if (!out_.empty()) std::fwrite(out_.data(), 1, out_.size(), stdout);
        if (!err_.empty()) std::fputs(err_.c_str(), stderr);
        out_.clear();
        err_.clear();
    }

private:
    bool live_;
    std::string out_, err_;
};

// Where the output of `module` goes in a folder.
std::string inFolder(const std::string& folder, const std::string& module, const std::string& suffix) {
    std::filesystem::path name = std::filesystem::path(module == "-" ? "stdin" : module).filename();
    std::string ext = name.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".mod") name.replace_extension("");
    name += suffix;
    return (std::filesystem::path(folder) / name).string();
}

// Where the song is and the time left, rewritten in place on a terminal.
class Progress {
public:
    Progress(std::string name, double total) : name_(std::move(name)), total_(total) {}
    // Called on every tick but redraws at most ten times a second, since rendering can run much
    // faster than the song and the terminal would slow it down.
    void tick(const modrender::TickState& t, double seconds, int songLength) {
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        // The carriage return goes back to the start of the line, so each report overwrites the
        // last. The time left is held at zero if playing passes the expected total.
        std::fprintf(stderr, "\rmodrender: %s  order %3d of %d  %s of %s, %s left ", name_.c_str(), t.order,
                     songLength, minutes(seconds).c_str(), minutes(total_).c_str(),
                     minutes(std::max(0.0, total_ - seconds)).c_str());
        shown_ = true;
    }
    void done() {
        // Erases the line so the next message starts on an empty one. Nothing is sent if no
        // progress was shown, which keeps escape codes out of runs too short to need it.
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }

private:
    std::string name_;
    double total_;
    std::chrono::steady_clock::time_point last_{};
    bool shown_ = false;
};

std::string named(const std::string& path) { return path == "-" ? "standard output" : path; }

// "SIGINT".
std::string signalName(int signal) {
    const char* abbrev = sigabbrev_np(signal);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

// A folder, a device or a FIFO: a name that tells no format.
bool notAFile(const std::string& path) {
    std::error_code e;
    std::filesystem::file_status st = std::filesystem::status(path, e);
    return !e && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st);
}

// What a signal left of an output it stopped: a file is dropped, the name
// keeping what it held; a stream has had what came before.
std::string stoppedOutput(const std::string& path) {
    std::string by = "stopped by " + signalName(host::caughtSignal()) + ": ";
    if (path == "-" || notAFile(path)) return by + named(path) + " cut short";
    return by + path + " not written";
}

// One render of a module into one file; false when it failed. Alone on the
// machine's cores (`threads`), its sound is cut and resampled on a thread
// of its own and written on another; beside other renders it takes one core.
bool renderTo(const Settings& s, const modrender::Input& in, const std::string& path, uint32_t muted, Messages& msg,
              std::function<void(const modrender::TickState&)> onTick, bool threads,
              modrender::Result* played = nullptr) {
    modrender::Format format = s.formatFor(path);
    std::string error, refusal = modrender::formatRefuses(format, s.bits, s.rate > 0 ? s.rate : 30870);
    if (!refusal.empty()) {
        msg.err("%s: %s", named(path).c_str(), refusal.c_str());
        return false;
    }
    std::vector<std::string> inputs;
    if (in.name != "-") inputs.push_back(in.name);
    std::unique_ptr<modrender::SoundWriter> file = modrender::openSoundFile(path, format, s.bits, error, inputs);
    if (!file) {
        msg.err("%s", error.c_str());
        return false;
    }
    if (s.rate > 0 && !file->start(s.rate, error)) {
        msg.err("%s", error.c_str());
        return false;
    }
    // At the card's own rate the sound goes out as it comes, at the cost of
    // a copy: threads there cost more than they save.
    threads = threads && s.rate > 0;
    std::optional<modrender::WriteOnThread> writer;
    if (threads) writer.emplace(*file);
    modrender::SoundOutput sound(writer ? static_cast<modrender::SoundWriter&>(*writer) : *file, s.rate,
                                 std::pow(10.0, s.gainDb / 20));
    std::optional<modrender::MixOnThread> mixer;
    if (threads) mixer.emplace(sound);
    modrender::Request q = s.request(in);
    q.muted = muted;
    q.audio = mixer ? static_cast<machine::AudioSink*>(&*mixer) : &sound;
    q.onTick = std::move(onTick);
    modrender::Result r = modrender::render(q);
    if (mixer) {
        // What is cut off goes unheard; what played goes whole to the file.
        if (!r.played || r.stopped) mixer->drop();
        else mixer->drain();
    }
    if (!r.played) {
        sound.discard();
        msg.err("%s", r.error.c_str());
        return false;
    }
    if (r.stopped) {
        sound.discard();
        msg.err("%s", stoppedOutput(path).c_str());
        return false;
    }
    if (!sound.finish(error)) {
        msg.err("%s", error.c_str());
        return false;
    }
    if (sound.clipped()) {
        // The gain that brings the peak just inside the file's range, rounded
        // down to a tenth of a decibel.
        double over = 20 * std::log10(double(sound.mixPeak()) / double(sound.fullScale()));
        double fits = std::floor((s.gainDb - over) * 10) / 10;
        msg.err("warning: %s: the sound reaches %lld, %.1f dB past the range of %d bits, and %llu samples were cut; "
                "--gain %.1f fits",
                named(path).c_str(), static_cast<long long>(sound.mixPeak()), over, sound.bits(),
                static_cast<unsigned long long>(sound.clipped()), fits);
    }
    if (!s.quiet)
        msg.err("%s: %.2f s of music, %llu ticks, %llu frames at %d Hz, peak %lld", named(path).c_str(), r.seconds,
                static_cast<unsigned long long>(r.ticks), static_cast<unsigned long long>(sound.frames()), sound.rate(),
                static_cast<long long>(sound.peak()));
    if (played) *played = std::move(r);
    return true;
}

// Everything the settings ask of one module; false when any of it failed.
bool renderModule(const Settings& s, const std::string& module, const std::string& outPath, bool several, bool alone,
                  Messages& msg) {
    modrender::Input in;
    std::string error;
    if (!modrender::readInput(module, in, error)) {
        msg.err("%s", error.c_str());
        return false;
    }
    const modcheck::Report& report = in.report;
    if (!in.refusal.empty()) {
        msg.err("%s", in.refusal.c_str());
        return false;
    }
    for (const std::string& w : modrender::moduleWarnings(in)) msg.err("warning: %s", w.c_str());

    bool terminal = !s.quiet && msg.live() && isatty(STDERR_FILENO);
    bool rendering = !outPath.empty() || s.trace || !s.stems.empty();
    std::optional<modrender::Result> once;
    if (s.info || (terminal && rendering && !s.seconds)) once = modrender::songOnce(s, in);
    // A signal while the song was measured: the rest is not begun.
    if (host::caughtSignal()) return false;
    if (s.info) {
        std::string tempo = once ? modrender::tempoWarning(once->tempos) : "";
        msg.out(s.json ? modrender::describeJson(in, once ? &*once : nullptr, s.cardMemoryKb * 1024)
                       : modrender::describe(in, once ? &*once : nullptr, s.cardMemoryKb * 1024));
        if (!rendering && !tempo.empty()) msg.err("warning: %s: %s", module.c_str(), tempo.c_str());
    }
    if (!rendering) return true;

    std::optional<Progress> progress;
    if (terminal && !outPath.empty()) {
        double total = s.seconds ? *s.seconds : once ? (s.loops == 1 ? once->seconds : modrender::songOnce(s, in, s.loops).seconds) : 0;
        progress.emplace(std::filesystem::path(module).filename().string(), total);
    }
    if (s.trace && several) msg.out("# " + module + "\n");
    uint64_t ticks = 0;
    double tickSeconds = 0;
    char line[512];
    auto onTick = [&](const modrender::TickState& t) {
        if (s.trace) {
            size_t n = modrender::formatTrace(t, line);
            line[n++] = '\n';
            msg.out(line, n);
        }
        if (progress) {
            // Ticks come at tempo x 2 / 5 a second.
            tickSeconds += double(t.tick + 1 - ticks) / double(std::max(1, t.tempo * 2 / 5));
            ticks = t.tick + 1;
            progress->tick(t, tickSeconds, report.layout.songLength);
        }
    };
    bool ok = true;
    modrender::Result mix;
    if (!outPath.empty()) {
        ok = renderTo(s, in, outPath, s.muted, msg, onTick, alone, &mix);
    } else if (s.trace) {
        modrender::Request q = s.request(in);
        q.muted = s.muted;
        q.onTick = onTick;
        mix = modrender::render(q);
        if (!mix.played) {
            msg.err("%s", mix.error.c_str());
            ok = false;
        } else if (mix.stopped) {
            msg.err("stopped by %s: the trace of %s cut short", signalName(host::caughtSignal()).c_str(), module.c_str());
            ok = false;
        }
    }
    if (progress) progress->done();
    if (s.trace && std::fflush(stdout) != 0) {
        msg.err("cannot write the trace: %s", std::strerror(errno));
        ok = false;
    }
    if (ok && mix.played) {
        if (mix.hitMaxSeconds)
            msg.err("warning: %s stopped after %.0f s; the song had not come round %d time%s by then", module.c_str(),
                    mix.seconds, s.loops, s.loops == 1 ? "" : "s");
        std::string tempo = modrender::tempoWarning(mix.tempos);
        if (!tempo.empty()) msg.err("warning: %s: %s", module.c_str(), tempo.c_str());
    }
    if (!s.stems.empty() && !host::caughtSignal()) {
        // Each channel alone, on as many cores as the settings give, said in
        // the channels' order.
        std::vector<int> channels;
        for (int k = 0; k < report.layout.channelCount; ++k)
            if (!(s.muted >> k & 1)) channels.push_back(k);
        std::vector<Messages> said(channels.size(), Messages(false));
        std::vector<char> good(channels.size(), 0);
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i; (i = next++) < channels.size();) {
                // After a signal no stem begins; those begun say they stopped.
                if (host::caughtSignal()) continue;
                int k = channels[i];
                std::string path = inFolder(s.stems, module, ".ch" + std::to_string(k + 1) + modrender::extensionOf(s.formatFor("")));
                good[i] = renderTo(s, in, path, ~(uint32_t(1) << k), said[i], nullptr, alone);
            }
        };
        std::vector<std::thread> threads;
        size_t n = std::min<size_t>(size_t(std::max(1, s.jobs)), channels.size());
        alone = alone && n == 1;
        for (size_t t = 1; t < n; ++t) threads.emplace_back(work);
        work();
        for (std::thread& t : threads) t.join();
        for (size_t i = 0; i < channels.size(); ++i) {
            said[i].passTo(msg);
            ok = ok && good[i];
        }
    }
    return ok;
}

// The modules one after another, or several at once: each module's messages
// come together and in the files' order, as soon as those before are done.
// After a signal no module begins: those begun stop at their next tick and
// say so, and the last line says how many were not begun.
int renderAll(const Settings& s, const std::vector<std::string>& outputs) {
    const size_t count = s.modules.size();
    const bool several = count > 1;
    size_t jobs = std::min<size_t>(size_t(std::max(1, s.jobs)), count);
    std::atomic<size_t> notBegun{0};
    auto stopped = [&](int status) {
        int signal = host::caughtSignal();
        if (!signal) return status;
        if (notBegun)
            std::fprintf(stderr, "modrender: stopped by %s: %zu module%s not begun\n", signalName(signal).c_str(),
                         notBegun.load(), notBegun == 1 ? "" : "s");
        return cli::kSignalled + signal;
    };
    if (jobs <= 1) {
        int status = cli::kDone;
        for (size_t i = 0; i < count; ++i) {
            if (host::caughtSignal()) {
                notBegun = count - i;
                break;
            }
            Messages msg(true);
            if (!renderModule(s, s.modules[i], outputs[i], several, true, msg)) status = cli::kFailed;
        }
        return stopped(status);
    }
    // The guesses are read on the workers' cores too: a file each.
    std::vector<double> cost(count, -1);
    {
        std::atomic<size_t> next{0};
        auto guess = [&] {
            for (size_t i; (i = next++) < count;) cost[i] = modrender::guessSecondsOfFile(s.modules[i]);
        };
        std::vector<std::thread> threads;
        for (size_t t = 1; t < jobs; ++t) threads.emplace_back(guess);
        guess();
        for (std::thread& t : threads) t.join();
    }
    for (double& c : cost)
        if (s.seconds) c = *s.seconds;
        else if (c > 0) c *= s.loops;
    // Fewer modules than cores leave cores for their stages.
    const modrender::Schedule plan = modrender::schedule(cost, size_t(std::max(1, s.jobs)));
    std::vector<Messages> said(count, Messages(false));
    std::vector<char> done(count, 0), good(count, 0);
    std::mutex m;
    std::condition_variable changed;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k; (k = next++) < count;) {
            size_t i = plan.order[k];
            bool begin = !host::caughtSignal();
            if (!begin) ++notBegun;
            bool ok = begin && renderModule(s, s.modules[i], outputs[i], several, plan.staged[i], said[i]);
            std::lock_guard<std::mutex> lock(m);
            good[i] = ok;
            done[i] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < jobs; ++t) threads.emplace_back(work);
    bool terminal = !s.quiet && isatty(STDERR_FILENO);
    int status = cli::kDone;
    for (size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> lock(m);
        while (!done[i]) {
            if (terminal) {
                size_t finished = size_t(std::count(done.begin(), done.end(), 1));
                std::fprintf(stderr, "\rmodrender: %zu of %zu modules done, %zu at once ", finished, count, jobs);
            }
            changed.wait_for(lock, std::chrono::milliseconds(200));
        }
        if (terminal) std::fprintf(stderr, "\r\033[K");
        said[i].release();
        if (!good[i]) status = cli::kFailed;
    }
    for (std::thread& t : threads) t.join();
    return stopped(status);
}

// Whether the name is a folder; a name that cannot be looked at (a loop of
// links, too long, behind a folder the user may not search) is none, and
// its writing says why.
bool isFolder(const std::string& path) {
    std::error_code e;
    return std::filesystem::is_directory(path, e);
}

// "2", "1,3", "2-4": channels 1 to 8 as bits 0 to 7.
bool parseChannels(const std::string& text, uint32_t& mask) {
    mask = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t dash = item.find('-');
        long lo = 0, hi = 0;
        if (dash == std::string::npos) {
            if (!cli::parseWhole(item, 1, 8, lo)) return false;
            hi = lo;
        } else if (!cli::parseWhole(item.substr(0, dash), 1, 8, lo) || !cli::parseWhole(item.substr(dash + 1), 1, 8, hi) ||
                   hi < lo) {
            return false;
        }
        for (long k = lo; k <= hi; ++k) mask |= uint32_t(1) << (k - 1);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return mask != 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // A render's buffers (batches of a megabyte or two, the resampler's)
    // stay with the process when freed, to be used again or to go at its
    // exit all at once: handed back to the system one by one, as the
    // allocator does with blocks this large, they took two milliseconds at
    // the end of every render of a few minutes' music.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    cli::CommandLine args("modrender", argc, argv);
    Settings s;
    std::string v;
    std::optional<uint32_t> mute, solo;
    std::optional<long> jobs;
    while (args.next()) {
        if (auto done = args.helpOrVersion(kHelp)) {
            return *done;
        } else if (args.flag({"--trace"})) {
            s.trace = true;
        } else if (args.flag({"--info", "-i"})) {
            s.info = true;
        } else if (args.flag({"--json"})) {
            s.json = true;
        } else if (args.flag({"--quiet", "-q"})) {
            s.quiet = true;
        } else if (args.option({"--output", "-o", "--wav"}, v, "the name of the file to write")) {
            if (!s.output.empty() && !args.failed()) args.fail("give one output: " + s.output + " or " + v);
            s.output = v;
        } else if (args.option({"--stems"}, v, "a folder for one file per channel")) {
            s.stems = v;
        } else if (args.option({"--format"}, v, "wav, flac, ogg or opus")) {
            s.format = modrender::formatNamed(v);
            if (!s.format) args.fail("--format needs wav, flac, ogg or opus, not '" + v + "'");
        } else if (args.option({"--bits"}, v, "16 or 24")) {
            if (v == "16" || v == "24") s.bits = std::stoi(v);
            else args.fail("--bits needs 16 or 24");
        } else if (args.option({"--mute"}, v, "channels, like 2 or 1,3-4")) {
            uint32_t m = 0;
            if (!parseChannels(v, m)) args.fail(args.name() + " needs channels from 1 to 8, like 2 or 1,3 or 2-4");
            mute = mute.value_or(0) | m;
        } else if (args.option({"--solo"}, v, "channels, like 2 or 1,3-4")) {
            uint32_t m = 0;
            if (!parseChannels(v, m)) args.fail(args.name() + " needs channels from 1 to 8, like 2 or 1,3 or 2-4");
            solo = solo.value_or(0) | m;
        } else if (args.option({"--jobs", "-j"}, v, "a number of modules at once")) {
            long n = 0;
            if (!cli::parseWhole(v, 1, 1024, n)) args.fail(args.name() + " needs a whole number from 1 to 1024");
            jobs = n;
        } else if (args.option({"--rate", "-r"}, v, "a rate in Hz, like 48000, or 'card'")) {
            long hz = 0;
            if (v == "card") s.rate = 0;
            else if (cli::parseWhole(v, 8000, 192000, hz)) s.rate = int(hz);
            else args.fail(args.name() + " needs a rate from 8000 to 192000 Hz, or 'card' for the card's own");
            s.rateGiven = true;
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
    if (mute && solo) return args.usageError("--mute and --solo do not go together: give one");
    s.muted = solo ? ~*solo : mute.value_or(0);
    if (s.json && !s.info) return args.usageError("--json goes with --info");
    if (s.output == "-" && (s.trace || s.info)) return args.usageError("-o - and --trace or --info would all write to standard output");
    if (std::count(s.modules.begin(), s.modules.end(), "-") > 1) return args.usageError("standard input can be read once: give '-' once");
    s.jobs = int(jobs.value_or(long(modrender::coresAllowed())));

    s.play = s.output.empty() && s.stems.empty() && !s.trace && !s.info;
    if (s.play) {
        if (s.format || s.bits != 16) return args.usageError("--format and --bits are for files: give -o FILE");
        return modrender::playModules(s);
    }
    if (!s.output.empty() && s.output != "-" && !s.format && !modrender::formatOfPath(s.output) &&
        !std::filesystem::path(s.output).extension().empty() && !notAFile(s.output) &&
        std::none_of(s.modules.begin(), s.modules.end(), [&](const std::string& m) { return host::sameFile(m, s.output); }))
        return args.usageError("cannot tell the format of " + s.output + " by its name: end it in .wav, .flac, .ogg or .opus, or give --format");
    for (const std::string& named : {s.output, std::string(s.stems.empty() ? "" : "x")}) {
        if (named.empty()) continue;
        std::string why = modrender::formatRefuses(s.formatFor(named == "x" ? "" : named), s.bits, s.rate > 0 ? s.rate : 30870);
        if (!why.empty()) return args.usageError(why);
    }
    if (!s.stems.empty() && !isFolder(s.stems))
        return args.usageError("--stems names an existing folder for the channels' files: " + s.stems + " is none");

    bool several = s.modules.size() > 1;
    bool folder = !s.output.empty() && s.output != "-" && isFolder(s.output);
    if (several && !s.output.empty() && !folder)
        return args.usageError("with several modules, -o names an existing folder for their files");
    std::vector<std::string> outputs;
    for (const std::string& module : s.modules)
        outputs.push_back(folder ? inFolder(s.output, module, modrender::extensionOf(s.formatFor(""))) : s.output);
    // Two modules of one name from two folders would write one file, the
    // second over the first.
    std::map<std::string, size_t> taken;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (!folder) break;
        auto [at, fresh] = taken.emplace(outputs[i], i);
        if (!fresh)
            return args.usageError(s.modules[at->second] + " and " + s.modules[i] + " would both be written to " + outputs[i] +
                                   ": render them into different folders");
    }
    // A signal stops the work at the next tick of the music: every file is
    // written whole or not at all, and no temporary stays behind.
    host::SignalScope signals(host::OnSignal::Finish);
    return renderAll(s, outputs);
}
