#include "host/run/timeline.h"

#include "host/run/keyscript.h"
#include "startup/program.h"

namespace host {

namespace {

// A scene that waits for nothing but keys has no next scene to run to; this
// is as far ahead as a look for one goes.
constexpr double kNextSceneSeconds = 60;

bool pagerWaits(const kestel::Presentation* p) {
    return p && p->scenes.current == kestel::Scene::TextPager && p->scenes.pager.keyPollCounter != 0;
}

}  // namespace

std::string Timeline::keptScript(uint64_t upToRetrace) const {
    std::string script;
    for (const Kept& k : keys_) {
        if (k.frame > upToRetrace) break;
        script += (script.empty() ? "" : ",") + keyScriptItem(k.frame, k.key, k.down);
    }
    return script;
}

void Timeline::beginRun() {
    next_ = 0;
    restart_ = false;
}

void Timeline::press(Run& run, const PcKey& key, bool down) {
    // The person takes over: the old take's later keys go.
    keys_.resize(next_);
    keys_.push_back(Kept{key, down, run.retrace()});
    next_ = keys_.size();
    run.press(key, down);
}

void Timeline::seekTo(Run& run, machine::Tick when) {
    nextScene_ = false;
    target_ = when;
    if (when >= run.machine().now()) return;
    restart_ = true;
    run.stop("going back");
}

bool Timeline::seekNextScene(Run& run, std::string& why) {
    const kestel::Presentation* p = run.program();
    if (!p) {
        why = "the presentation has not started yet";
        return false;
    }
    if (pagerWaits(p)) {
        why = "the pager waits for SPACE, ENTER or ESC";
        return false;
    }
    target_.reset();
    nextScene_ = true;
    sceneWas_ = uint8_t(p->scenes.current);
    nextSceneLimit_ = run.machine().now() + machine::secondsToTicks(kNextSceneSeconds);
    return true;
}

void Timeline::restartWith(Run& run, const OwnFile& file) {
    ownFile_ = file;
    keys_.clear();
    next_ = 0;
    target_.reset();
    nextScene_ = false;
    restart_ = true;
    run.stop("started again");
}

void Timeline::atRetrace(Run& run) {
    // The keys of the take being played again, at their own retraces: the
    // run is the same up to each of them, so it is at each of them.
    while (next_ < keys_.size() && keys_[next_].frame <= run.retrace()) {
        run.press(keys_[next_].key, keys_[next_].down);
        ++next_;
    }
    machine::Tick now = run.machine().now();
    if (target_ && now >= *target_) {
        target_.reset();
        landed_ = true;
    }
    if (nextScene_) {
        const kestel::Presentation* p = run.program();
        bool arrived = !p || uint8_t(p->scenes.current) != sceneWas_ || pagerWaits(p) || now >= nextSceneLimit_;
        if (arrived) {
            nextScene_ = false;
            landed_ = true;
        }
    }
}

}  // namespace host
