// The command line's run with SDL's parts: the window and its sound, kept in
// pace with what the person hears, and the video recorder. Without a window
// it is the headless run (front-ends/headless/native_run.h), which needs no SDL.
#pragma once

#include <cstdint>

#include "host/run/options.h"
#include "machine/machine.h"

namespace windowed {

class Window;
class AudioOutput;

// The window's parts of a run; both null for a headless one. Without the
// audio device the window keeps pace with the wall clock.
struct Screen {
    Window* window = nullptr;
    AudioOutput* audio = nullptr;
};

// How the window kept pace, for --stats and for tests.
struct PacingStats {
    uint64_t framesShown = 0;
    uint64_t framesDropped = 0;   // drawn by the PC but never shown: the host was behind
    double meanLagMs = 0;         // shown picture's time behind the sound heard (or the wall clock)
    double worstLagMs = 0;        // largest distance either way
    double virtualSeconds = 0;
    double wallSeconds = 0;
    double driftMs = 0;           // change of (clock - virtual time) from the first second to the end,
                                  // the clock being the sound device's count (or the wall, muted)
    double deviceRateHz = 0;      // the sound device's frames per wall-clock second
};

// Runs the presentation as the options say, in the window when one is given.
// Returns the process exit status: the program's own exit code, 0 when the
// window was closed or a bound was reached, 2 for bad options, 70 when the
// emulated PC crashed, 1 when a capture file could not be written, 128 + N
// after signal N.
int runSession(const host::Options& options, Screen screen = {}, PacingStats* stats = nullptr);
// The same with a program of a test's own in place of the presentation.
int runSession(const host::Options& options, const machine::Executable& exe, Screen screen = {},
               PacingStats* stats = nullptr);

}  // namespace windowed
