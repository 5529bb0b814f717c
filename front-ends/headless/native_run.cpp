#include "front-ends/headless/native_run.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "front-ends/headless/captures.h"
#include "host/media/files.h"
#include "host/run/console.h"
#include "host/run/executable.h"
#include "host/run/session.h"

namespace headless {

namespace {

volatile std::sig_atomic_t gSignal = 0;
extern "C" void onSignal(int s) { gSignal = s; }

// Ctrl+C and kill end the run the way a closed window does: at the next
// retrace, with every capture file finished.
class SignalGuard {
public:
    SignalGuard() {
        gSignal = 0;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~SignalGuard() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

private:
    struct sigaction oldInt_ {}, oldTerm_ {};
};

class SignalWatch final : public host::FrontEnd {
public:
    void atRetrace(host::Run& run) override {
        if (gSignal) run.stop("stopped by a signal", cli::kSignalled + int(gSignal));
    }
};

int refuse(const std::string& why, int status = cli::kBadUsage) {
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
    if (!o.keys.empty() && o.keys[0] == '@') {
        std::string path = o.keys.substr(1);
        std::vector<uint8_t> script;
        if (!host::readWholeFile(path, script, error)) return refuse("cannot read the key script " + path + ": " + error);
        o.keys.assign(script.begin(), script.end());
    }
    if (!o.modulePath.empty()) {
        std::vector<uint8_t> module;
        if (!host::readWholeFile(o.modulePath, module, error)) return refuse("cannot read the module " + o.modulePath + ": " + error);
    }
    // Opened now, so that a name that cannot be written is said before the
    // run rather than after it; written whole at the end.
    host::OutputFile savedKeys;
    if (!o.saveKeysPath.empty() && !savedKeys.open(o.saveKeysPath, error, {host::ownExecutablePath()}))
        return refuse("cannot write the keys to " + o.saveKeysPath + ": " + error);
    host::PlannedRun planned =
        host::planRun(o, parts.interactive, o.modulePath.empty() ? host::ownExecutablePath() : o.modulePath);
    if (!planned.plan) return refuse(planned.error, planned.status);

    host::OverlayFeed overlay;
    overlay.mode = o.overlay ? host::OverlayMode::Tracker : host::OverlayMode::Off;
    std::unique_ptr<PngFrames> png;
    if (!o.pngDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.pngDir, ec);
        if (ec || !std::filesystem::is_directory(o.pngDir))
            return refuse("cannot make the folder " + o.pngDir + " for the PNG frames");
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
    std::vector<host::PressedKey> pressed;
    uint64_t unseen = 0, lastRetrace = 0, framesToEnd = 0;
    double lastSeconds = 0;
    host::SessionParts session;
    session.own = o.modulePath.empty() ? host::thisExecutable() : host::OwnFile{o.modulePath, 0};
    session.program = parts.program;
    session.beginRun = [&](host::Run& run) {
        if (!run.machine().warnings().empty()) std::fputs(run.machine().warnings().c_str(), stderr);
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
    session.stopped = [] { return gSignal != 0; };
    host::RunOutcome outcome;
    {
        SignalGuard guard;
        outcome = host::runSession(*planned.plan, timeline, session);
    }
    std::fflush(stdout);
    for (const std::string& p : outcome.problems) std::fprintf(stderr, "kestel2: %s\n", p.c_str());
    if (gSignal)
        std::fprintf(stderr, "kestel2: stopped by signal %d; the capture files are complete\n", int(gSignal));
    if (savedKeys.isOpen()) {
        bool exited = outcome.result.end == machine::RunEnd::Kind::Exited;
        std::string text = savedKeyScript(o.keys, pressed, exited, lastRetrace, framesToEnd, lastSeconds);
        if (!savedKeys.write(text.data(), text.size(), error) || !savedKeys.commit(error)) {
            std::fprintf(stderr, "kestel2: cannot write the keys to %s: %s\n", o.saveKeysPath.c_str(), error.c_str());
            if (outcome.status == 0) outcome.status = cli::kFailed;
        }
    }
    return outcome.status;
}

}  // namespace headless
