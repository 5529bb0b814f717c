#include "front-ends/headless/native_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "front-ends/headless/captures.h"
#include "host/media/files.h"
#include "host/media/signals.h"
#include "host/module/module_check.h"
#include "host/module/module_file.h"
#include "host/run/console.h"
#include "host/run/executable.h"
#include "host/run/session.h"

namespace headless {

namespace {

// The longest key script taken: a saved run's keys take some 15 bytes each,
// so this is over a million of them.
constexpr size_t kLongestKeyScript = 16u << 20;

// A signal ends the run the way a closed window does: at the next retrace,
// with every capture file finished (host/media/signals.h). So does a closed
// standard output (kestel2 ... | head -1), which the console writes to.
class SignalWatch final : public host::FrontEnd {
public:
    void atRetrace(host::Run& run) override {
        if (int s = host::caughtSignal()) run.stop("stopped by a signal", cli::kSignalled + s);
        if (host::outputPipeClosed()) run.stop("standard output was closed", cli::kSignalled + SIGPIPE);
    }
};

bool stoppedBySignal() { return host::caughtSignal() != 0 || host::outputPipeClosed(); }

void warn(const std::string& what) { std::fprintf(stderr, "kestel2: warning: %s\n", what.c_str()); }

// What the person should know of the module given with --module before the
// run: the reason append-module would refuse it, or what is missing from it,
// or what follows it. The run then goes on as the program goes on with it.
std::vector<std::string> moduleWarnings(const modcheck::ModuleFile& file) {
    std::vector<std::string> lines;
    modcheck::Report report = modcheck::examine(file.bytes);
    std::string refusal = modcheck::refusal(report, file.bytes.size(), file.name);
    if (!refusal.empty()) lines.push_back(refusal);
    else if (!report.cutOff.empty()) lines.push_back(file.name + " is cut off: " + report.cutOff);
    if (!file.beyondItsEnd().empty())
        lines.push_back(file.name + ": " + file.beyondItsEnd() + ", which the loader never reads");
    return lines;
}

// A folder for the PNG frames: made if need be, and shown to take files now
// rather than at the first frame. Frames an earlier run left there go, so that
// the folder holds this run's alone.
bool preparePngFolder(const std::string& dir, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) {
        error = "cannot make the folder " + dir + " for the PNG frames" + (ec ? ": " + ec.message() : "");
        return false;
    }
    std::string probe = dir + "/.kestel2-XXXXXX";
    int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        error = "cannot write the PNG frames into " + dir + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    size_t stale = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        bool frame = name.size() == 16 && name.rfind("frame-", 0) == 0 && name.compare(12, 4, ".png") == 0 &&
                     std::all_of(name.begin() + 6, name.begin() + 12, [](char c) { return c >= '0' && c <= '9'; });
        std::error_code gone;
        if (frame && fs::remove(it->path(), gone)) ++stale;
    }
    if (stale)
        std::fprintf(stderr, "kestel2: removed %zu frame%s of an earlier run from %s\n", stale, stale == 1 ? "" : "s",
                     dir.c_str());
    return true;
}

// What went wrong with the file of the saved keys, its name said once.
std::string keysProblem(const std::string& path, std::string error) {
    const std::string named = "cannot write " + path + ": ";
    if (error.rfind(named, 0) == 0) error.erase(0, named.size());
    return "cannot write the keys to " + path + ": " + error;
}

int refuse(const std::string& why, int status = cli::kBadUsage) {
    // A signal that came while the run was made ready (a FIFO that no one
    // writes, waited for) is what ended it, not the interrupted call.
    if (int s = host::caughtSignal()) {
        std::fprintf(stderr, "kestel2: stopped by signal %d before the run began\n", s);
        return cli::kSignalled + s;
    }
    std::fprintf(stderr, "kestel2: %s\n", why.c_str());
    return status;
}

}  // namespace

std::string savedKeyScript(const std::string& given, const std::vector<host::PressedKey>& pressed, bool exited,
                           uint64_t lastRetrace, uint64_t framesToEnd, double lastSeconds) {
    std::string s =
        "# kestel2 keys: every key the PC got, at the retrace it got it. kestel2 --keys @THIS-FILE\n"
        "# plays the run again exactly, with the same PC options and without --autoplay.\n";
    if (!given.empty()) s += "# The script the run was given:\n" + given + "\n";
    if (!pressed.empty()) s += "# Pressed during the run:\n";
    for (const host::PressedKey& k : pressed) s += host::keyScriptItem(k.frame, k.key, k.down) + "\n";
    char end[200];
    if (exited)
        std::snprintf(end, sizeof end,
                      "# The program ended by itself after %.3f s of virtual time; a replay with a bound past that "
                      "(--seconds %.0f) ends there too.\n",
                      lastSeconds, std::ceil(lastSeconds + 1));
    else
        std::snprintf(end, sizeof end,
                      "# The run was ended at retrace %llu (%.3f s of virtual time); --frames %llu ends a replay there.\n",
                      (unsigned long long)lastRetrace, lastSeconds, (unsigned long long)framesToEnd);
    return s + end;
}

int runNative(const host::Options& given, const NativeRunParts& parts) {
    host::Options o = given;
    std::string error;
    // Noted from here on, the capture files being opened below; one noted
    // before (kestel2 noting them while its window opened) ends the run at
    // its first retrace.
    host::SignalScope signalScope(host::OnSignal::Finish);
    if (o.modulePath == "-" && o.keys == "@-")
        return refuse("--module - and --keys @- would both read standard input: give one of them a file");
    if (!o.keys.empty() && o.keys[0] == '@') {
        std::string path = o.keys.substr(1);
        std::vector<uint8_t> script;
        if (!host::readInput(path, kLongestKeyScript, "any key script", script, error))
            return refuse("cannot read the key script " + path + ": " + error);
        o.keys.assign(script.begin(), script.end());
    }
    host::OwnFile own = host::thisExecutable();
    if (!o.modulePath.empty()) {
        // Read once, here: a FIFO or standard input cannot be read again, and
        // every run of the session (going back is one) reads these bytes.
        modcheck::ModuleFile module;
        if (!modcheck::readModuleFile(o.modulePath, module, error))
            return refuse("cannot read the module " + o.modulePath + ": " + error);
        for (const std::string& line : moduleWarnings(module)) {
            warn(line);
            if (parts.notice) parts.notice(line);
        }
        own = host::OwnFile{o.modulePath, 0, std::make_shared<const std::vector<uint8_t>>(std::move(module.bytes))};
    }
    // Opened now, so that a name that cannot be written is said before the
    // run rather than after it; written whole at the end.
    // What the run reads, which nothing it writes may replace: the program's
    // own file, the module given, and the key script (which the saved keys
    // may take the place of: they hold it, and what was pressed after it).
    std::vector<std::string> read = {host::ownExecutablePath()};
    if (!o.modulePath.empty() && o.modulePath != "-") read.push_back(o.modulePath);
    host::OutputFile savedKeys;
    if (!o.saveKeysPath.empty() && !savedKeys.open(o.saveKeysPath, error, read))
        return refuse(keysProblem(o.saveKeysPath, error));
    if (!given.keys.empty() && given.keys[0] == '@' && given.keys != "@-") read.push_back(given.keys.substr(1));
    host::PlannedRun planned =
        host::planRun(o, parts.interactive, o.modulePath.empty() ? host::ownExecutablePath() : o.modulePath);
    if (!planned.plan) return refuse(planned.error, planned.status);

    host::OverlayFeed overlay;
    overlay.mode = o.overlay ? host::OverlayMode::Tracker : host::OverlayMode::Off;
    std::unique_ptr<PngFrames> png;
    if (!o.pngDir.empty()) {
        if (!preparePngFolder(o.pngDir, error)) return refuse(error);
        png = std::make_unique<PngFrames>(o.pngDir, o.pngEvery, o.overlay ? &overlay : nullptr);
    }
    // The capture files never replace the program they come from, and the
    // console has standard output to itself.
    const std::string self = host::ownExecutablePath();
    for (const std::string* capture : {&o.wavPath, &o.recordPath}) {
        if (capture->empty()) continue;
        if (*capture == "-")
            return refuse("standard output carries the PC's console: give " + std::string(capture == &o.wavPath ? "--wav" : "--record") +
                          " the name of a file");
        if (host::sameFile(*capture, self)) return refuse(*capture + " is this program's own file: writing it would destroy it; give another name");
        for (const std::string& input : read)
            if (host::sameFile(*capture, input))
                return refuse(*capture + " is the input " + input + ": writing it would destroy it; give another name");
    }
    std::unique_ptr<WavCapture> wav;
    if (!o.wavPath.empty()) {
        wav = std::make_unique<WavCapture>();
        if (!wav->open(o.wavPath, error)) return refuse(error);
    }
    const machine::Tick start = o.startAt ? machine::secondsToTicks(*o.startAt) : 0;
    std::unique_ptr<host::RunOutput> recorder;
    if (!o.recordPath.empty()) {
        if (!parts.makeRecorder) return refuse("--record is not available in this build");
        recorder = parts.makeRecorder(o.recordPath, start, o.overlay ? &overlay : nullptr, error);
        if (!recorder) return refuse(error);
    }
    std::vector<std::unique_ptr<StartGate>> gates;
    std::vector<host::RunOutput*> captures;
    for (host::RunOutput* c : {static_cast<host::RunOutput*>(png.get()), static_cast<host::RunOutput*>(wav.get()), recorder.get()}) {
        if (!c) continue;
        if (o.startAt) {
            gates.push_back(std::make_unique<StartGate>(*c, start));
            captures.push_back(gates.back().get());
        } else {
            captures.push_back(c);
        }
    }

    host::Timeline timeline;
    if (o.startAt) timeline.startAt(start);
    SignalWatch signals;
    host::StdoutConsole console;
    bool firstRun = true;
    std::optional<host::OwnFile> lastOwn;
    std::vector<host::PressedKey> pressed;
    uint64_t unseen = 0, lastRetrace = 0, framesToEnd = 0;
    double lastSeconds = 0;
    host::SessionParts session;
    session.own = own;
    session.program = parts.program;
    session.beginRun = [&](host::Run& run) {
        if (!run.machine().warnings().empty()) std::fputs(run.machine().warnings().c_str(), stderr);
        // Going back runs the same program again: its banner is not printed again.
        if (firstRun || timeline.ownFile() == lastOwn) console.runAgain();
        else console.runAfresh();
        firstRun = false;
        lastOwn = timeline.ownFile();
        run.setConsole(&console);
        for (host::RunOutput* c : captures) run.addOutput(*c);
        for (host::RunOutput* out : parts.outputs) run.addOutput(*out);
        run.addFrontEnd(signals);
        run.addFrontEnd(timeline);
        for (host::FrontEnd* f : parts.frontEnds) run.addFrontEnd(*f);
        overlay.follow(&run);
        for (auto& g : gates) g->follow(&run);
        if (parts.beginRun) parts.beginRun(run, timeline, !captures.empty());
        // --frames counts the frames anyone can take: not the retraces
        // that came with the power.
        unseen = run.machine().vga().retraces();
    };
    session.endRun = [&](host::Run& run, const host::RunOutcome&) {
        overlay.follow(nullptr);
        for (auto& g : gates) g->follow(nullptr);
        pressed = run.keysPressed();
        lastRetrace = run.retrace();
        framesToEnd = run.retrace() + 1 - unseen;
        lastSeconds = machine::ticksToSeconds(run.machine().now());
    };
    session.stopped = stoppedBySignal;
    host::RunOutcome outcome = host::runSession(*planned.plan, timeline, session);
    std::fflush(stdout);
    for (const std::string& p : outcome.problems) std::fprintf(stderr, "kestel2: %s\n", p.c_str());
    bool complete = outcome.failedOutputs == 0;
    if (savedKeys.isOpen()) {
        bool exited = outcome.result.end == machine::RunEnd::Kind::Exited;
        std::string text = savedKeyScript(o.keys, pressed, exited, lastRetrace, framesToEnd, lastSeconds);
        if (!savedKeys.write(text.data(), text.size(), error) || !savedKeys.commit(error)) {
            std::fprintf(stderr, "kestel2: %s\n", keysProblem(o.saveKeysPath, error).c_str());
            if (outcome.status == 0) outcome.status = cli::kFailed;
            complete = false;
        }
    }
    if (stoppedBySignal()) {
        // Said last, once every file is done with, and only what is true.
        int s = host::caughtSignal() ? host::caughtSignal() : SIGPIPE;
        std::string how = host::caughtSignal() ? "stopped by signal " + std::to_string(s)
                                               : "stopped: standard output was closed (signal " + std::to_string(s) + ")";
        bool files = !captures.empty() || !o.saveKeysPath.empty();
        std::fprintf(stderr, "kestel2: %s%s\n", how.c_str(),
                     !files ? "" : complete ? "; the capture files are complete" : "; not every capture file could be completed");
    }
    return outcome.status;
}

}  // namespace headless
