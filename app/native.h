// A run started from this computer's command line: the capture files the
// options ask for, the console on standard output, and Ctrl+C or kill ending
// the run at the next retrace with every capture file complete. The window,
// its sound and the video recorder come from outside (they need SDL); the
// headless run needs none of them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run.h"

namespace app {

struct NativeRunParts {
    std::vector<RunOutput*> outputs;  // the window's picture and sound
    std::vector<FrontEnd*> frontEnds;
    bool interactive = false;         // a person can press keys
    // Makes the video recorder for --record, or says why it cannot.
    std::function<std::unique_ptr<RunOutput>(const std::string& path, std::string& error)> makeRecorder;
};

// Returns the process exit status: the program's own exit code, 0 when the
// person or a bound ended the run, 2 for bad options, 70 when the emulated PC
// crashed, 1 when a capture file could not be completed, 128 + N after
// signal N.
int runNative(const Options& options, const machine::Executable& exe, const NativeRunParts& parts = {});

}  // namespace app
