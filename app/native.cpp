/*
 * Takes one run from parsed options to exit status. What the options can get wrong, from the plan
 * to the PNG folder, the WAV file and the recorder, is refused before the Run is made; then the
 * console, outputs and front ends are attached and the program runs. The signal handler only
 * stores a number, which SignalWatch looks at on each retrace to stop the run.
 */
#include "app/native.h"

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "app/captures.h"
#include "app/console.h"
#include "app/files.h"
#include "app/presentation.h"

namespace app {

namespace {

// A handler can interrupt the program at any point, so it does no more than store into a volatile
// sig_atomic_t, which the language allows there.
volatile std::sig_atomic_t gSignal = 0;
extern "C" void onSignal(int s) { gSignal = s; }

// Ctrl+C and kill end the run the way a closed window does: at the next
// retrace, with every capture file finished.
class SignalGuard {
public:
    SignalGuard() {
        // Cleared before the handlers go in, so a signal left from an earlier run in this process
        // cannot stop the new one.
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

class SignalWatch final : public FrontEnd {
public:
    void atRetrace(Run& run) override {
        // The status follows the shell's convention: SIGINT, number 2, gives 130 and SIGTERM,
        // number 15, gives 143.
        if (gSignal) run.stop("stopped by a signal", 128 + int(gSignal));
    }
};

int refuse(const std::string& why, int status = kStatusBadOptions) {
    std::fprintf(stderr, "kestel2: %s\n", why.c_str());
    return status;
}

}  // namespace

int runNative(const Options& o, const machine::Executable& exe, const NativeRunParts& parts) {
    PlannedRun planned = planRun(o, parts.interactive, ownExecutablePath());
    if (!planned.plan) return refuse(planned.error, planned.status);

    std::unique_ptr<PngFrames> png;
    if (!o.pngDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.pngDir, ec);
        if (ec || !std::filesystem::is_directory(o.pngDir))
            return refuse("cannot make the folder " + o.pngDir + " for the PNG frames");
        png = std::make_unique<PngFrames>(o.pngDir, o.pngEvery);
    }
    // The capture files never replace the program they come from, and the
    // console has standard output to itself.
    const std::string self = ownExecutablePath();
    // Both paths are checked before either file is opened, so a --record path refused here leaves
    // no WAV file begun.
    for (const std::string* capture : {&o.wavPath, &o.recordPath}) {
        if (capture->empty()) continue;
        if (*capture == "-")
            return refuse("standard output carries the PC's console: give " + std::string(capture == &o.wavPath ? "--wav" : "--record") +
                          " the name of a file");
        if (sameFile(*capture, self)) return refuse(*capture + " is this program's own file: writing it would destroy it; give another name");
    }
    std::string error;
    std::unique_ptr<WavCapture> wav;
    if (!o.wavPath.empty()) {
        wav = std::make_unique<WavCapture>();
        if (!wav->open(o.wavPath, error)) return refuse(error);
    }
    std::unique_ptr<RunOutput> recorder;
    if (!o.recordPath.empty()) {
        // Calling an empty std::function would throw, so a caller that supplies no recorder is
        // answered with a message.
        if (!parts.makeRecorder) return refuse("--record is not available in this build");
        recorder = parts.makeRecorder(o.recordPath, error);
        if (!recorder) return refuse(error);
    }

    Run run(*planned.plan);
    if (!run.machine().warnings().empty()) std::fputs(run.machine().warnings().c_str(), stderr);
    StdoutConsole console;
    run.setConsole(&console);
    if (png) run.addOutput(*png);
    if (wav) run.addOutput(*wav);
    if (recorder) run.addOutput(*recorder);
    for (RunOutput* out : parts.outputs) run.addOutput(*out);
    SignalWatch signals;
    run.addFrontEnd(signals);
    for (FrontEnd* f : parts.frontEnds) run.addFrontEnd(*f);

    RunOutcome outcome;
    {
        // The inner scope puts the old handlers back as soon as the run returns; gSignal keeps its
        // value for the report below.
        SignalGuard guard;
        outcome = run.run(exe);
    }
    // Empties the console's buffered text first, so that the problems on standard error come after
    // it on a shared terminal.
    std::fflush(stdout);
    for (const std::string& p : outcome.problems) std::fprintf(stderr, "kestel2: %s\n", p.c_str());
    if (gSignal)
        std::fprintf(stderr, "kestel2: stopped by signal %d; the capture files are complete\n", int(gSignal));
    return outcome.status;
}

}  // namespace app
