// The viewer without a window: driven at retraces by a stand-in front-end,
// as the window and the page drive it. Pause and step hold virtual time,
// going back and on land where asked, capture files refuse what they cannot
// follow, the overlay turns through its modes over the frame on screen, and
// screenshots take names not taken yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/media/png_writer.h"
#include "host/run/session.h"
#include "host/viewer/viewer.h"
#include "tests/support/png_pixels.h"
#include "tests/support/run_plan.h"

namespace {

namespace fs = std::filesystem;

// The front-end's side, recorded; frames shown as they come.
class Screen final : public host::ViewerScreen, public host::RunOutput {
public:
    // Each retrace's frame is accepted, so `shown` holds the latest frame handed over, and a test
    // can compare it with what the viewer did at that moment.
    bool wantsFrame(uint64_t) override { return true; }
    void frame(const machine::Frame& f) override {
        shown = f;
        has = true;
    }
    void dropQueued() override { ++drops; }
    // Null until a first frame has come. After that it points into this object, so the next
    // frame() overwrites what a caller still holds.
    const machine::Frame* shownFrame() const override { return has ? &shown : nullptr; }
    host::OverlayContent shownOverlay() const override { return overlay; }
    // Keeps the content so that shownOverlay() answers with it next time, and the mode in order,
    // which lets a test see every turn and not just the last.
    void showAgain(const host::OverlayContent& o) override {
        overlay = o;
        modes.push_back(o.mode);
    }
    void tell(const std::string& line, bool problem) override { (problem ? problems : told).push_back(line); }

    machine::Frame shown;
    // Tells a frame that really came from the default one `shown` starts with.
    bool has = false;
    host::OverlayContent overlay;
    int drops = 0;
    std::vector<host::OverlayMode> modes;
    std::vector<std::string> told, problems;
};

// What the person does, by retrace of the first run.
using Script = std::map<uint64_t, std::function<void(host::Run&, host::Viewer&)>>;

// Gathered over the whole session: `runs` and `landings` add up across runs, while `lastRetrace`
// is overwritten and ends as the last run's.
struct Watched {
    int runs = 0;
    std::vector<uint64_t> landings;  // the retrace after each seek landed
    uint64_t lastRetrace = 0;
};

// Plays one whole session and returns when it is over. The script acts in the first run only, but
// landings are noted in each, because going back lands in the run after it.
Watched watch(Screen& screen, host::Viewer& viewer, const Script& script, bool capturing, double seconds = 40) {
    host::Timeline timeline;
    Watched w;
    // Holds references to this function's locals and to the caller's script, so it must not
    // outlive the session run below.
    struct Person final : host::FrontEnd {
        host::Viewer& viewer;
        const Script& script;
        Watched& w;
        Person(host::Viewer& v, const Script& s, Watched& ww) : viewer(v), script(s), w(ww) {}
        void atRetrace(host::Run& run) override {
            w.lastRetrace = run.retrace();
            // Asked before the script acts, so a landing is put down to the retrace it came at and
            // not to something done there.
            if (viewer.landed()) w.landings.push_back(run.retrace());
            // A run begun again passes the same retrace numbers. Without this, a Back at 1000
            // would land near 299, reach 1000 again and go back for ever.
            if (w.runs != 1) return;
            if (auto it = script.find(run.retrace()); it != script.end()) it->second(run, viewer);
        }
    } person(viewer, script, w);
    host::SessionParts session;
    // Called at the start of every run, so the screen and both front-ends are attached anew each
    // time. The count goes up first, which makes the first run number 1 for the check in
    // atRetrace().
    session.beginRun = [&](host::Run& run) {
        ++w.runs;
        run.addOutput(screen);
        run.addFrontEnd(timeline);
        run.addFrontEnd(person);
        viewer.beginRun(run, timeline, capturing);
    };
    host::runSession(k2test::musicRunPlan(seconds), timeline, session);
    return w;
}

// The empty default directory serves the tests that take no screenshots; the one that does passes
// its own.
host::ViewerSettings settings(const fs::path& dir = {}) {
    host::ViewerSettings s;
    s.screenshotDir = dir.string();
    s.writePicture = [](const std::string& path, const machine::Frame& f, std::string& error) {
        return host::writePng(path, f, error);
    };
    return s;
}

}  // namespace

// The looks add up to four: three in the wait at retrace 300, where the third steps, and one at
// 301, where Pause ends the second wait.
TEST(Viewer, APauseHoldsVirtualTimeUntilItEndsAndAStepGoesOneFrameOn) {
    Screen screen;
    host::Viewer viewer(screen, settings());
    std::vector<uint64_t> frameAfterStep;
    int looks = 0;
    Script script = {
        {300, [&](host::Run& run, host::Viewer& v) {
             v.act(run, host::HostAction::Pause);
             ASSERT_TRUE(v.paused());
             // Read once paused and compared after the wait, so any time the wait let through
             // would show.
             machine::Tick at = run.machine().now();
             // Paused, the front-end looks for keys; the third look steps.
             v.waitWhilePaused([&] {
                 if (++looks == 3) v.act(run, host::HostAction::Step);
                 // A way out if Step fails to end the wait: the test fails and unpauses, where it
                 // would otherwise hang.
                 if (looks > 50) {
                     ADD_FAILURE() << "the step did not end the wait";
                     v.act(run, host::HostAction::Pause);
                 }
             });
             EXPECT_EQ(run.machine().now(), at) << "no virtual time passed while paused";
             EXPECT_TRUE(v.paused()) << "a step leaves the viewer paused";
         }},
        {301, [&](host::Run& run, host::Viewer& v) {
             frameAfterStep.push_back(run.retrace());
             // The step left the viewer paused, so this waits again. Pause now lifts the pause,
             // and the look runs just once.
             v.waitWhilePaused([&] {
                 ++looks;
                 v.act(run, host::HostAction::Pause);  // and on
             });
             EXPECT_FALSE(v.paused());
         }},
    };
    Watched w = watch(screen, viewer, script, false, 8);
    EXPECT_EQ(looks, 4);
    EXPECT_EQ(frameAfterStep, std::vector<uint64_t>{301});
    EXPECT_EQ(w.runs, 1);
    // Eight seconds at about 70.086 retraces a second is some 560, so passing 500 means the run
    // was not cut short near 301.
    EXPECT_GT(w.lastRetrace, 500u) << "the run went on after the pause";
}

// Going back needs a second run, which files already being written cannot take; going on stays in
// the same run, so it is allowed with captures too.
TEST(Viewer, BackAndOnLandTenSecondsAwayUnlessCaptureFilesTakeTheRun) {
    for (bool capturing : {false, true}) {
        Screen screen;
        host::Viewer viewer(screen, settings());
        Script script = {
            {1000, [](host::Run& run, host::Viewer& v) { v.act(run, host::HostAction::Back); }},
        };
        Watched w = watch(screen, viewer, script, capturing, 20);
        if (capturing) {
            EXPECT_EQ(w.runs, 1);
            ASSERT_EQ(screen.problems.size(), 1u);
            EXPECT_NE(screen.problems[0].find("capture files cannot follow"), std::string::npos) << screen.problems[0];
            // A refused jump must leave the queued frames alone, since the run simply plays on.
            EXPECT_EQ(screen.drops, 0);
        } else {
            EXPECT_EQ(w.runs, 2) << "back is a run again from power-on";
            ASSERT_EQ(w.landings.size(), 1u);
            // Ten seconds are 700.86 retraces, so the aim is 299.14; the tolerance takes a landing
            // on 298, 299 or 300.
            EXPECT_NEAR(double(w.landings[0]), 1000 - 10 * 70.086, 1.5);
            EXPECT_EQ(screen.drops, 1) << "what was queued went with the jump";
            EXPECT_TRUE(screen.problems.empty());
        }
    }
    Screen screen;
    host::Viewer viewer(screen, settings());
    Watched w = watch(screen, viewer, {{500, [](host::Run& run, host::Viewer& v) { v.act(run, host::HostAction::Forward); }}},
                      true, 20);
    EXPECT_EQ(w.runs, 1) << "on runs ahead in the same run, captures or not";
    ASSERT_EQ(w.landings.size(), 1u);
    // The aim is 1200.86, inside the roughly 1400 retraces that 20 seconds give, so the run is
    // long enough to land.
    EXPECT_NEAR(double(w.landings[0]), 500 + 10 * 70.086, 1.5);
}

// Bringing a module takes a new run, so it meets the same refusal as going back: one run and one
// problem told, against two runs and none.
TEST(Viewer, AModuleBroughtStartsAgainUnlessCaptureFilesTakeTheRun) {
    for (bool capturing : {false, true}) {
        Screen screen;
        host::Viewer viewer(screen, settings());
        const std::string module = K2_SOURCE_DIR "/assets/kestel2.mod";
        Watched w = watch(screen, viewer, {{200, [&](host::Run& run, host::Viewer& v) { v.bring(run, module); }}},
                          capturing, 6);
        EXPECT_EQ(w.runs, capturing ? 1 : 2);
        EXPECT_EQ(screen.problems.size(), capturing ? 1u : 0u);
    }
}

TEST(Viewer, TheOverlayTurnsThroughItsModesOverTheFrameOnScreen) {
    Screen screen;
    host::Viewer viewer(screen, settings());
    Script script = {{400, [](host::Run& run, host::Viewer& v) {
                          // All three turns fall within one retrace, with no new frame between
                          // them, so each has to be drawn over the frame already shown.
                          for (int i = 0; i < 3; ++i) v.act(run, host::HostAction::Overlay);
                      }}};
    watch(screen, viewer, script, false, 7);
    EXPECT_EQ(screen.modes, (std::vector<host::OverlayMode>{host::OverlayMode::Tracker, host::OverlayMode::Help,
                                                              host::OverlayMode::Off}));
    EXPECT_EQ(viewer.overlay().mode, host::OverlayMode::Off);
    // --overlay: the tracker from the start, and its music from the card.
    host::ViewerSettings on = settings();
    on.overlay = true;
    Screen again;
    host::Viewer withOverlay(again, on);
    bool music = false;
    // Read in the middle of the run, while the player is at work, and kept for the check after the
    // session has ended.
    watch(again, withOverlay, {{400, [&](host::Run&, host::Viewer& v) { music = v.overlay().view().music; }}}, false, 7);
    EXPECT_EQ(withOverlay.overlay().mode, host::OverlayMode::Tracker);
    EXPECT_TRUE(music) << "the overlay follows the run's player";
}

TEST(Viewer, ScreenshotsAreTheFrameOnScreenUnderNamesNotTakenYet) {
    fs::path dir = fs::path(K2_BINARY_DIR) / "tests" / "viewer-shots";
    // Shots left by an earlier test run would take the plain name and push the first one here to a
    // numbered one.
    fs::remove_all(dir);
    Screen screen;
    host::Viewer viewer(screen, settings(dir));
    uint64_t index = 0;
    Script script = {{150, [&](host::Run& run, host::Viewer& v) {
                          // The name comes from the frame on screen, so its index is read from
                          // there and not from the run's retrace count.
                          index = screen.shown.index;
                          v.act(run, host::HostAction::Screenshot);
                          // Same retrace, same frame, same name: with index 149 the first is
                          // frame-000149.png and this one frame-000149-2.png.
                          v.act(run, host::HostAction::Screenshot);
                      }}};
    watch(screen, viewer, script, false, 4);
    char stem[32];
    // The width is a minimum. Even a 20-digit index makes 26 characters and the terminator, which
    // fits in 32.
    std::snprintf(stem, sizeof stem, "frame-%06llu", (unsigned long long)index);
    fs::path first = dir / (std::string(stem) + ".png"), second = dir / (std::string(stem) + "-2.png");
    EXPECT_EQ(screen.told, (std::vector<std::string>{"screenshot " + first.string(), "screenshot " + second.string()}));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    // Without a writer for pictures there are none, and it says so.
    host::ViewerSettings none = settings(dir);
    none.writePicture = nullptr;
    Screen bare;
    host::Viewer without(bare, none);
    watch(bare, without, {{150, [](host::Run& run, host::Viewer& v) { v.act(run, host::HostAction::Screenshot); }}},
          false, 4);
    // Compares the whole list, so the refusal must be told once and nothing else with it.
    EXPECT_EQ(bare.problems, std::vector<std::string>{"screenshots are not available here"});
}
