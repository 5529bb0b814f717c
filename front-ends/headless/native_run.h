// A session started from this computer's command line: the capture files the
// options ask for, the console on standard output, and Ctrl+C or kill ending
// the run at the next retrace with every capture file complete. A session is
// one run, or several when the person goes back in time or drops a module on
// the window (host/run/session.h). The window, its sound and the video recorder
// come from outside (they need SDL); the headless run needs none of them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/run/options.h"
#include "host/run/run.h"
#include "host/run/timeline.h"
#include "host/viewer/overlay_feed.h"

namespace headless {

struct NativeRunParts {
    std::vector<host::RunOutput*> outputs;  // the window's picture and sound
    std::vector<host::FrontEnd*> frontEnds;
    bool interactive = false;         // a person can press keys
    // Makes the video recorder for --record, starting at `start`, with the
    // overlay when one is given; or says why it cannot.
    std::function<std::unique_ptr<host::RunOutput>(const std::string& path, machine::Tick start, const host::OverlayFeed* overlay,
                                             std::string& error)>
        makeRecorder;
    // A program of a test's own in place of the presentation.
    std::optional<machine::Executable> program;
    // A line for the person that the window shows too (a module's problem,
    // said before the run); standard error has it already.
    std::function<void(const std::string& line)> notice;
    // Before each run of the session: the window follows the run and the
    // timeline; `capturing` says whether capture files take the run.
    std::function<void(host::Run& run, host::Timeline& timeline, bool capturing)> beginRun;
};

// Returns the process exit status: the program's own exit code, 0 when the
// person or a bound ended the run, 2 for bad options, 70 when the emulated PC
// crashed, 1 when a capture file (or --save-keys) could not be completed,
// 128 + N after signal N (SIGHUP, SIGINT, SIGTERM; 141 when standard output
// was closed).
int runNative(const host::Options& options, const NativeRunParts& parts = {});

// The key script that plays a run's keys again: the script it was given,
// then every key the front-ends and the autoplay pressed, at its retrace.
// `exited` when the program ended the run itself, which a replay's then does
// too; otherwise the run was stopped at `lastRetrace`, which --frames
// `framesToEnd` reaches.
std::string savedKeyScript(const std::string& givenScript, const std::vector<host::PressedKey>& pressed, bool exited,
                           uint64_t lastRetrace, uint64_t framesToEnd, double lastSeconds);

}  // namespace headless
