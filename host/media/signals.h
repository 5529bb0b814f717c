// The signals that end a program while it writes files, and what becomes of
// its files then: SIGHUP (its terminal went away), SIGINT (Ctrl+C), SIGTERM
// (kill) and SIGPIPE (the reader of its output went away). A program either
// finishes its files and then stops, or drops them; either way no output is
// left half-written and no temporary file stays behind.
#pragma once

#include <sys/types.h>

#include <csignal>

namespace host {

inline constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE};

enum class OnSignal {
    // The handler notes the signal (caughtSignal) and the program stops at
    // its next convenient moment, finishing its files, as kestel2 does at the
    // next retrace. A second SIGHUP, SIGINT or SIGTERM does not wait for
    // that: it drops the files as Abandon does (the same signal again within
    // a second is the first one still: `timeout`, and a signal to a process
    // group, deliver it twice over). SIGPIPE is only noted
    // (outputPipeClosed), since a pipe to a child process raises it too.
    Finish,
    // The handler removes every temporary file (removeTemporaryFiles) and the
    // process ends by the signal at once, as the signal's own default would
    // end it: no output appears under its name.
    Abandon,
};

// The handlers, for as long as the scope lives; the earlier ones after it.
// SIGXFSZ is ignored meanwhile: a file past the size limit is a failed write.
class SignalScope {
public:
    explicit SignalScope(OnSignal action);
    ~SignalScope();
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;

private:
    struct sigaction old_[sizeof kEndingSignals / sizeof kEndingSignals[0]] {};
    struct sigaction oldFileSize_ {};  // SIGXFSZ's, ignored for the scope's life
};

// The first SIGHUP, SIGINT or SIGTERM caught, or 0.
int caughtSignal();
// How many of them have come: a wait can tell that one came while it waited.
unsigned signalsCaught();
// A SIGPIPE came and standard output or standard error is a pipe (or socket)
// whose reader has gone.
bool outputPipeClosed();
// Forgets the signals caught so far (a new session in the same process).
void forgetSignals();

// A child process writing an output of this one (ffmpeg for a video), the
// leader of a process group of its own: when a signal drops the outputs, its
// group gets SIGTERM too, rather than writing on for no one. forgetChild once
// it has been waited for.
void endChildOnSignal(pid_t child);
void forgetChild(pid_t child);

}  // namespace host
