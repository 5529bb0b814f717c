// A session's way through virtual time, over as many runs as it takes. Runs
// are deterministic, so going back is a run again from power-on with the
// keys pressed so far, at full speed to the moment sought; going on runs the
// PC ahead at full speed. Nothing is shown or heard while the PC runs ahead,
// and what follows is exactly what an uninterrupted run with the same keys at
// the same moments shows and sounds.
//
// The keys kept are those a person pressed. After going back they come again
// at their retraces, until the person presses one of their own: from then on
// the later ones are dropped, as a new take records over an old one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/run/executable.h"
#include "host/run/run.h"

namespace host {

class Timeline final : public FrontEnd {
public:
    // ----- for the session, around each run
    // The first run goes at full speed to this moment before anything shows.
    void startAt(machine::Tick when) { target_ = when; }
    // Before a run starts: the keys to come again and the moment to run to.
    void beginRun();
    // After it ended: whether the session goes on with another run.
    bool restartWanted() const { return restart_; }
    // The program's own file for the runs to come, once another module was
    // brought; nothing before.
    const std::optional<OwnFile>& ownFile() const { return ownFile_; }

    // ----- for front-ends, at a retrace
    // A key of the person's, kept for runs to come.
    void press(Run& run, const PcKey& key, bool down);
    // To this virtual time: back ends the run for a new one, on runs ahead.
    void seekTo(Run& run, machine::Tick when);
    // Runs ahead until the next scene begins, or the pager waits for a key,
    // or a minute has gone by; false, saying why, when there is nowhere to go.
    bool seekNextScene(Run& run, std::string& why);
    // Starts afresh from power-on, with no keys, with the program's own file
    // as given: another module, or the same one for a new start.
    void restartWith(Run& run, const OwnFile& file);
    // The PC is running ahead to a moment sought: show and play nothing.
    bool runningAhead() const { return target_.has_value() || nextScene_; }
    // The person's keys kept so far, up to this retrace, as a key script's
    // items ("f900:+Space,f907:-Space"): with them a run from power-on is
    // this one up to there.
    std::string keptScript(uint64_t upToRetrace) const;
    // The first retrace after a seek landed, once: pacing starts again there.
    bool landed() {
        bool l = landed_;
        landed_ = false;
        return l;
    }

    void atRetrace(Run& run) override;

private:
    struct Kept {
        PcKey key;
        bool down;
        uint64_t frame;
    };

    std::vector<Kept> keys_;
    size_t next_ = 0;  // the first kept key not yet pressed in this run
    std::optional<machine::Tick> target_;
    bool nextScene_ = false;
    uint8_t sceneWas_ = 0;
    machine::Tick nextSceneLimit_ = 0;
    bool restart_ = false;
    bool landed_ = false;
    std::optional<OwnFile> ownFile_;
};

}  // namespace host
