// A session: runs of one plan, one after another for as long as its timeline
// asks for another (the person went back, brought another module or started
// again), each from power-on with the keys kept so far and the program's own
// file as it stands. The one loop that the headless run, the window and the
// page run their runs in; what each adds to a run is theirs.
#pragma once

#include <functional>
#include <optional>

#include "host/run/executable.h"
#include "host/run/run.h"
#include "host/run/timeline.h"

namespace host {

struct SessionParts {
    // The program's own file until the timeline brings another.
    OwnFile own;
    // The presentation's build; its module offset is the own file's.
    std::optional<kestel::BuildSettings> settings;  // kestel::defaultBuildSettings() when not given
    // A program of a test's own in place of the presentation.
    std::optional<machine::Executable> program;
    // Before each run: its console, outputs and front-ends, the timeline
    // among them where it should see the retraces.
    std::function<void(Run& run)> beginRun;
    // After each run, while it still stands.
    std::function<void(Run& run, const RunOutcome& outcome)> endRun;
    // No further run, whatever the timeline wants (a signal came).
    std::function<bool()> stopped;
};

// Runs the plan until a run ends that the timeline does not follow with
// another; returns that run's outcome.
RunOutcome runSession(const RunPlan& plan, Timeline& timeline, const SessionParts& parts);

}  // namespace host
