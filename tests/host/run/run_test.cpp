// The core that every front-end drives a run through: the plan the options
// make, the retrace at which a front-end decides and presses keys, the run
// again from power-on with the keys pressed so far (how a front-end seeks),
// and the exit statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "host/run/autoplay.h"
#include "host/run/executable.h"
#include "host/run/run.h"
#include "startup/program.h"
#include "tests/support/fnv.h"
#include "tests/support/harness.h"
#include "tests/support/run_plan.h"

namespace {

// Digests of every 35th frame and of the whole sound at the capture rate.
class Digests final : public host::RunOutput {
public:
    // Tests that look up a frame by number must pick a multiple of 35, such as 1470 or 2450, as no
    // other has a digest.
    bool wantsFrame(uint64_t index) override { return index % 35 == 0; }
    void frame(const machine::Frame& f) override {
        frames[f.index] = k2test::fnv1a64(
            std::string_view(reinterpret_cast<const char*>(f.rgb.data()), f.rgb.size()));
    }
    int audioRate() const override { return host::kCaptureRate; }
    void audio(const int16_t* lr, size_t n) override {
        // The digest so far is passed back in as the starting value, so the pieces chain into one
        // digest of the whole stream, wherever it is split. Each of the n frames is two 16-bit
        // samples, 4 bytes.
        sound = k2test::fnv1a64(std::string_view(reinterpret_cast<const char*>(lr), n * 4), sound);
        soundFrames += n;
    }
    std::map<uint64_t, uint64_t> frames;
    // The standard starting value of 64-bit FNV-1a, needed here because the first piece is chained
    // like the later ones.
    uint64_t sound = 0xcbf29ce484222325ull;
    uint64_t soundFrames = 0;
};

// A person at the keyboard, as a front-end sees one: keys at given retraces.
class Typist final : public host::FrontEnd {
public:
    // The map goes from retrace to a key and whether it goes down, so there is at most one key
    // event a retrace.
    explicit Typist(std::map<uint64_t, std::pair<host::PcKey, bool>> keys) : keys_(std::move(keys)) {}
    void atRetrace(host::Run& run) override {
        if (auto it = keys_.find(run.retrace()); it != keys_.end()) run.press(it->second.first, it->second.second);
    }

private:
    std::map<uint64_t, std::pair<host::PcKey, bool>> keys_;
};

host::RunPlan plan(double seconds) { return k2test::musicRunPlan(seconds); }

const host::PcKey kSpace{0x39}, kEsc{0x01};

}  // namespace

TEST(Run, AgainFromPowerOnWithTheKeysPressedSoFarItShowsAndSoundsTheSame) {
    // Two pages turned and the pager left, by a person; then the same run
    // with no person, the keys replayed: a seek lands exactly where the
    // first run was.
    const double seconds = 36;
    // At about 70 retraces a second, 36 seconds is some 2520 retraces, so the last key at 2310 and
    // the frame compared at 2450 both fall inside the run.
    Typist typist({{1500, {kSpace, true}}, {1506, {kSpace, false}}, {1900, {kSpace, true}},
                   {1903, {kSpace, false}}, {2300, {kEsc, true}}, {2310, {kEsc, false}}});
    host::Run live(plan(seconds));
    Digests seen;
    live.addOutput(seen);
    live.addFrontEnd(typist);
    auto first = live.run(host::presentationExecutable(k2test::testBuild()));
    ASSERT_EQ(first.result.end, machine::RunEnd::Kind::PoweredOff) << first.result.message;
    const std::vector<host::PressedKey> expectedKeys = {
        {1500, kSpace, true}, {1506, kSpace, false}, {1900, kSpace, true},
        {1903, kSpace, false}, {2300, kEsc, true}, {2310, kEsc, false}};
    EXPECT_EQ(live.keysPressed(), expectedKeys);

    host::RunPlan again = plan(seconds);
    // The log of the first run is the only difference between the plans, and no front-end is
    // added, so nothing else can press a key.
    again.replay = live.keysPressed();
    host::Run replayed(again);
    Digests replay;
    replayed.addOutput(replay);
    replayed.run(host::presentationExecutable(k2test::testBuild()));
    EXPECT_EQ(replayed.keysPressed(), live.keysPressed());
    // Comparing the maps checks the frame numbers as well as the digests.
    EXPECT_EQ(replay.frames, seen.frames);
    EXPECT_EQ(replay.sound, seen.sound);
    EXPECT_NEAR(double(replay.soundFrames), seconds * host::kCaptureRate, 2);

    // And the keys did something: without them the pictures differ after them.
    host::Run untouched(plan(seconds));
    Digests alone;
    untouched.addOutput(alone);
    untouched.run(host::presentationExecutable(k2test::testBuild()));
    // 1470 is the last frame digested before the first key at 1500, so the runs must still agree
    // there; 2450 comes after the last key.
    EXPECT_EQ(alone.frames.at(1470), seen.frames.at(1470));
    EXPECT_NE(alone.frames.at(2450), seen.frames.at(2450));
}

TEST(Run, WhatAFrontEndDecidesAtARetraceCountsForTheNextFrame) {
    // The window decides at each retrace whether it will show the coming
    // frame: only that frame is drawn.
    struct Picky final : host::FrontEnd, host::RunOutput {
        void atRetrace(host::Run& run) override {
            // True during one retrace only. The frame asked about next is 101, which is why got
            // ends up holding just that number.
            want = run.retrace() == 100;
            EXPECT_TRUE(retraces.empty() || run.retrace() == retraces.back() + 1) << "one call a retrace";
            retraces.push_back(run.retrace());
            // A stop without a status of its own ends the run with status 0, as checked below.
            if (run.retrace() == 150) run.stop("seen enough");
        }
        bool wantsFrame(uint64_t) override { return want; }
        void frame(const machine::Frame& f) override { got.push_back(f.index); }
        bool want = false;
        std::vector<uint64_t> retraces;
        std::vector<uint64_t> got;
    } picky;
    host::RunPlan p = plan(30);
    host::Run run(p);
    // One object is both output and front-end, so what atRetrace decides is what wantsFrame
    // answers.
    run.addOutput(picky);
    run.addFrontEnd(picky);
    auto outcome = run.run(host::presentationExecutable(k2test::testBuild()));
    EXPECT_EQ(outcome.result.message, "seen enough");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(picky.got, (std::vector<uint64_t>{101}));
    ASSERT_FALSE(picky.retraces.empty());
    EXPECT_LE(picky.retraces.front(), 1u) << "from the first retrace on";
    EXPECT_EQ(picky.retraces.back(), 150u);
}

TEST(Run, EndsWithTheStatusOfWhatEndedIt) {
    struct Stopper final : host::FrontEnd {
        void atRetrace(host::Run& run) override {
            // The plan's one second is about 70 retraces, so this stop comes well before the
            // power-off.
            if (run.retrace() == 10) run.stop("stopped by a signal", 130);
        }
    };
    struct FailingFile final : host::RunOutput {
        // Fails only when the run is over, so the capture's failure can meet an earlier reason for
        // the end.
        bool finish(machine::Tick, std::string& error) override {
            error = "cannot write out.wav: No space left on device";
            return false;
        }
    };
    struct Case {
        const char* what;
        bool stop, failingFile, crash;
        int status;
        std::vector<std::string> problems;
    };
    // A front-end's status wins over that of a failed capture, but the capture's problem is still
    // listed. A run that reaches its bound with nothing wrong gives 0 and no problems.
    const Case kCases[] = {
        {"a bound", false, false, false, 0, {}},
        {"a front-end", true, false, false, 130, {}},
        {"a capture that failed", false, true, false, cli::kFailed,
         {"cannot write out.wav: No space left on device"}},
        {"the stop, not the failed capture", true, true, false, 130,
         {"cannot write out.wav: No space left on device"}},
        {"a crash", false, false, true, cli::kCrashed,
         {"the emulated PC stopped: the program returned without ending through DOS"}},
    };
    for (const Case& c : kCases) {
        host::Run run(plan(1));
        Stopper stopper;
        FailingFile file;
        if (c.stop) run.addFrontEnd(stopper);
        if (c.failingFile) run.addOutput(file);
        machine::Executable exe = host::presentationExecutable(k2test::testBuild());
        // Only the entry is replaced: it returns to its caller instead of ending through DOS,
        // which the run reports as a crash.
        if (c.crash) exe.entry = [](pc::Pc& pc) { pc.idle(); };
        auto outcome = run.run(exe);
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.problems, c.problems) << c.what;
    }
}

TEST(Run, PlansWhatTheOptionsAsk) {
    // The same options object is changed step by step, so each plan below also carries the
    // settings made before it.
    host::Options o;
    // With false for the window, something else has to end the run, and empty options offer
    // nothing. The same options pass with true, and the plan then has no power-off time.
    auto headless = host::planRun(o, false, "/k2");
    EXPECT_FALSE(headless.plan);
    EXPECT_EQ(headless.status, cli::kBadUsage);
    EXPECT_NE(headless.error.find("--headless needs --seconds"), std::string::npos) << headless.error;

    auto windowed = host::planRun(o, true, "/k2");
    ASSERT_TRUE(windowed.plan);
    EXPECT_FALSE(windowed.plan->powerOffAt);
    EXPECT_EQ(windowed.plan->pc.drive.at(kestel::kOwnFileName), "/k2");

    // "soon" is not a time, and the error counts items from 1, so it names item 2.
    o.keys = "3:space,soon:esc";
    auto badKeys = host::planRun(o, true, "/k2");
    EXPECT_EQ(badKeys.status, cli::kBadUsage);
    EXPECT_NE(badKeys.error.find("key script item 2"), std::string::npos) << badKeys.error;

    o.keys = "3:space";
    o.autoplay = true;
    o.gus = false;
    o.memoryKb = 256;
    // Autoplay is enough to end a run without a window: no --seconds is set, and the plan is still
    // made.
    auto autoplay = host::planRun(o, false, "/k2");
    ASSERT_TRUE(autoplay.plan);
    EXPECT_EQ(autoplay.plan->keys.size(), 1u) << "the script's key; the walk presses its own as the scenes ask";
    EXPECT_EQ(autoplay.plan->keys.front().seconds, 3);
    EXPECT_TRUE(autoplay.plan->autoplay);
    EXPECT_FALSE(autoplay.plan->powerOffAt) << "the walk ends the run itself";
    EXPECT_FALSE(autoplay.plan->pc.gusPresent);
    EXPECT_EQ(autoplay.plan->pc.conventionalBytes, 256u * 1024);

    // Autoplay is still on. A bound in frames is kept as a count in powerOffAfterFrames and not
    // turned into a time, so powerOffAt stays unset.
    o.frames = 700;
    auto bounded = host::planRun(o, false, "/k2");
    ASSERT_TRUE(bounded.plan);
    EXPECT_FALSE(bounded.plan->powerOffAt);
    EXPECT_EQ(*bounded.plan->powerOffAfterFrames, 700u);
}
