// What a front-end that shows a run lets the person do to it, whoever draws
// it: pause and step, ten seconds back and on, the next scene, another module,
// a screenshot, and the overlay's state. The front-end maps its keys to the
// actions (host/view/keys.h) and does what only it can (holds its sound, shows
// its picture again, says a line); the viewer decides. Going back or to
// another module is a run again from power-on (host/run/timeline.h), which
// capture files cannot follow, so then it says why not instead.
#pragma once

#include <functional>
#include <string>

#include "host/run/pckey.h"
#include "host/run/run.h"
#include "host/run/timeline.h"
#include "host/view/keys.h"
#include "host/view/overlay.h"
#include "host/viewer/overlay_feed.h"
#include "machine/frame.h"

namespace host {

// The front-end's side of the viewer.
class ViewerScreen {
public:
    virtual ~ViewerScreen() = default;
    // The picture and its sound jump: what waits to be shown or heard goes.
    virtual void dropQueued() = 0;
    // The frame on screen and the overlay over it, for a screenshot and a
    // change of the overlay; null before the first frame.
    virtual const machine::Frame* shownFrame() const = 0;
    virtual OverlayContent shownOverlay() const = 0;
    // The frame on screen again, with this overlay over it.
    virtual void showAgain(const OverlayContent& overlay) = 0;
    // A line for the person: what was done, or (`problem`) why not.
    virtual void tell(const std::string& line, bool problem) = 0;
};

struct ViewerSettings {
    bool overlay = false;  // the tracker overlay from the start
    std::string screenshotDir = "kestel2-screenshots";
    // Writes a screenshot (host::writePng where there is libpng); without one
    // there are no screenshots.
    std::function<bool(const std::string& path, const machine::Frame& frame, std::string& error)> writePicture;
};

class Viewer {
public:
    Viewer(ViewerScreen& screen, ViewerSettings settings);

    // Before each run of the session: the run, its timeline, and whether
    // capture files take it.
    void beginRun(Run& run, Timeline& timeline, bool capturing);

    // ----- what the person does, at a retrace
    // A key for the PC, kept in the timeline for the runs to come.
    void press(Run& run, const PcKey& key, bool down) { timeline_->press(run, key, down); }
    // One of the front-end's own keys (Fullscreen is the front-end's alone).
    void act(Run& run, HostAction action);
    // A module brought to the front-end: the presentation again with it.
    void bring(Run& run, const std::string& modulePath);

    // ----- what the front-end asks
    bool paused() const { return paused_; }
    // Paused: `look` (the front-end's keys, and its wait) again and again,
    // until the pause ends or a step is asked for.
    void waitWhilePaused(const std::function<void()>& look);
    // The PC is running ahead to a moment sought: show and sound nothing.
    bool runningAhead() const { return timeline_ && timeline_->runningAhead(); }
    // The first retrace after a seek landed, once.
    bool landed() { return timeline_ && timeline_->landed(); }
    // The overlay as it stands, and the music for it.
    const OverlayFeed& overlay() const { return overlay_; }

private:
    void screenshot();

    ViewerScreen& screen_;
    ViewerSettings settings_;
    OverlayFeed overlay_;
    Timeline* timeline_ = nullptr;
    bool capturing_ = false;
    bool paused_ = false, step_ = false;
};

}  // namespace host
