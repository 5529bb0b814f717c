/*
 * Turns the person's actions into changes of the pause state, the overlay mode and the run's
 * timeline, and reports refusals through the screen. beginRun must come before any action that
 * seeks or restarts, since those go through the timeline it stores. Pausing is a pair of flags
 * that act sets and waitWhilePaused reads.
 */
#include "host/viewer/viewer.h"

#include <cstdio>
#include <filesystem>

namespace host {

Viewer::Viewer(ViewerScreen& screen, ViewerSettings settings) : screen_(screen), settings_(std::move(settings)) {
    // Reads the member, because the parameter has been moved from.
    overlay_.mode = settings_.overlay ? OverlayMode::Tracker : OverlayMode::Off;
}

// Keeps pointers only, so run and timeline must outlive their use here. Pause and overlay mode
// carry over from the run before.
void Viewer::beginRun(Run& run, Timeline& timeline, bool capturing) {
    timeline_ = &timeline;
    capturing_ = capturing;
    overlay_.follow(&run);
}

void Viewer::act(Run& run, HostAction a) {
    machine::Tick now = run.machine().now();
    const machine::Tick seek = machine::secondsToTicks(kSeekSeconds);
    std::string why;
    switch (a) {
    case HostAction::Overlay:
        overlay_.mode = nextOverlayMode(overlay_.mode);
        if (screen_.shownFrame()) {
            // The music of the frame on screen, unless it had none shown over it.
            OverlayContent c{overlay_.mode, screen_.shownOverlay().view};
            // A frame shown with the overlay off carries an empty view, so the music is then read
            // from the run as it stands.
            if (c.mode != OverlayMode::Off && !c.view.music) c.view = overlay_.view();
            screen_.showAgain(c);
        }
        break;
    case HostAction::Pause:
        paused_ = !paused_;
        // A step asked for but not yet taken must not outlast the pause.
        step_ = false;
        break;
    case HostAction::Step:
        // The first press while running only pauses; later ones each let the wait end once.
        if (paused_) step_ = true;
        else paused_ = true;
        break;
    case HostAction::Back:
        if (capturing_) {
            screen_.tell("going back runs the presentation again from the start, which the capture files cannot "
                         "follow: save the keys with --save-keys and capture them afterwards",
                         true);
            break;
        }
        screen_.dropQueued();
        // Ticks are unsigned: within the first kSeekSeconds the target is 0 instead of a huge
        // wrapped value.
        timeline_->seekTo(run, now > seek ? now - seek : 0);
        break;
    case HostAction::Forward:
        screen_.dropQueued();
        timeline_->seekTo(run, now + seek);
        break;
    case HostAction::NextScene:
        // The queue is dropped only once the seek is accepted, so a refusal leaves picture and
        // sound undisturbed.
        if (timeline_->seekNextScene(run, why)) screen_.dropQueued();
        else screen_.tell("no next scene to go to: " + why, true);
        break;
    case HostAction::Fullscreen: break;  // the front-end's own
    case HostAction::Screenshot: screenshot(); break;
    }
}

void Viewer::bring(Run& run, const std::string& modulePath) {
    if (capturing_) {
        screen_.tell("a module dropped on the window starts the presentation again, which the capture files "
                     "cannot follow: run kestel2 --module FILE instead",
                     true);
        return;
    }
    screen_.dropQueued();
    timeline_->restartWith(run, OwnFile{modulePath, 0});
}

void Viewer::waitWhilePaused(const std::function<void()>& look) {
    while (paused_ && !step_) look();
    step_ = false;
}

// At the PC's own resolution, with the overlay if it is on, under a name not
// taken yet.
void Viewer::screenshot() {
    const machine::Frame* shown = screen_.shownFrame();
    if (!shown) return;
    if (!settings_.writePicture) {
        screen_.tell("screenshots are not available here", true);
        return;
    }
    const machine::Frame& f = *shown;
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error code keeps a failure from throwing; the write below is what gets reported.
    fs::create_directories(settings_.screenshotDir, ec);
    char stem[32];
    std::snprintf(stem, sizeof stem, "frame-%06llu", (unsigned long long)f.index);
    fs::path path = fs::path(settings_.screenshotDir) / (std::string(stem) + ".png");
    // A second shot of frame 123 becomes frame-000123-2.png, the next one -3.
    for (int n = 2; fs::exists(path, ec); ++n)
        path = fs::path(settings_.screenshotDir) / (std::string(stem) + "-" + std::to_string(n) + ".png");
    std::string error;
    if (!settings_.writePicture(path.string(), withOverlay(f, overlayLinesFor(screen_.shownOverlay(), Size{f.width, f.height})), error)) {
        screen_.tell(error, true);
        return;
    }
    screen_.tell("screenshot " + path.string(), false);
}

}  // namespace host
