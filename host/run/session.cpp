/*
 * Repeats a run from power-on until the timeline asks for no other or the caller stops it. Each
 * pass copies the given plan afresh, so one run's file does not linger in the next.
 */
#include "host/run/session.h"

namespace host {

RunOutcome runSession(const RunPlan& given, Timeline& timeline, const SessionParts& parts) {
    for (;;) {
        const OwnFile& own = timeline.ownFile() ? *timeline.ownFile() : parts.own;
        RunPlan plan = given;
        if (!own.path.empty()) plan.pc.drive[kestel::kOwnFileName] = own.path;
        if (own.bytes) plan.pc.driveBytes[kestel::kOwnFileName] = own.bytes;
        else plan.pc.driveBytes.erase(kestel::kOwnFileName);
        kestel::BuildSettings settings = parts.settings ? *parts.settings : kestel::defaultBuildSettings();
        settings.moduleFileOffset = own.moduleOffset;
        Run run(plan);
        // Clears the restart request and rewinds the kept keys; otherwise the old request would
        // repeat the loop.
        timeline.beginRun();
        if (parts.beginRun) parts.beginRun(run);
        RunOutcome outcome = parts.program ? run.run(*parts.program) : run.run(settings);
        if (parts.endRun) parts.endRun(run, outcome);
        if (!timeline.restartWanted() || (parts.stopped && parts.stopped())) return outcome;
    }
}

}  // namespace host
