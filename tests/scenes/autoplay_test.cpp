// The built-in --autoplay walk over the project's own module: every page up
// long enough to read, the closing text shown whole, and the program ending
// by itself with exit code 0.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/autoplay.h"
#include "app/keyscript.h"
#include "assets/assets.h"
#include "tests/scenes/watch.h"
#include "tests/support/harness.h"

namespace {

using namespace scenetest;

TEST(Autoplay, ShowsEveryPageLongEnoughTheWholeClosingTextAndEndsByItself) {
    const std::string module = std::string(K2_SOURCE_DIR) + "/assets/kestel2.mod";
    ASSERT_TRUE(std::filesystem::exists(module)) << module << " is missing: the project's module is committed";
    machine::MachineOptions o = k2test::pcOptions(true);
    o.drive["KESTEL2.EXE"] = module;
    machine::Machine m(o);
    Watch w(m);
    const auto pager = kestel::assets::pagerPalette();
    std::vector<double> revealed, hidden;  // when each page's text turned white, and began to fade
    bool white = false, textWrapped = false;
    uint16_t lastTextIndex = 0;
    uint16_t lowestVolume = 64;
    double scrollerFrom = 0, scrollerTo = 0;
    w.probe = [&](const Shot& s) {
        if (!w.program) return;
        const kestel::Presentation& p = *w.program;
        double t = machine::ticksToSeconds(s.time);
        if (p.scenes.current == kestel::Scene::TextPager) {
            bool nowWhite = s.dac[143 * 3] >= 62 && s.dac[143 * 3] != pager[143 * 3];
            if (nowWhite && !white) revealed.push_back(t);
            if (!nowWhite && white) hidden.push_back(t);
            white = nowWhite;
        }
        if (p.scenes.current == kestel::Scene::ClosingScroller) {
            if (p.scenes.scroller.scrollTextIndex < lastTextIndex) textWrapped = true;
            lastTextIndex = p.scenes.scroller.scrollTextIndex;
            // Its palette stays until ESC is seen; then it fades.
            if (scrollerFrom == 0) scrollerFrom = t;
            else if (scrollerTo == 0 && s.dac != w.shots[w.shots.size() - 2].dac) scrollerTo = t;
        } else if (p.player.running) {
            lowestVolume = std::min(lowestVolume, p.player.masterVolume);
        }
    };
    std::string error;
    auto keys = app::parseKeyScript(app::autoplayScript(), error);
    ASSERT_TRUE(keys) << error;
    double lastKey = keys->back().seconds;
    app::scheduleKeys(m, *keys);
    machine::RunResult r = runWatched(m, w, lastKey + app::kAutoplayGraceSeconds);

    ASSERT_EQ(r.end, machine::RunEnd::Kind::Exited) << "powered off before the end: " << r.message;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(m.consoleText().find("found at"), std::string::npos) << m.consoleText();
    // Nine pages, once each; eight full ones up for 8 s or more, the short
    // last one for 4 s.
    ASSERT_EQ(revealed.size(), 9u);
    ASSERT_EQ(hidden.size(), 9u);
    for (size_t n = 0; n < 9; ++n) EXPECT_GE(hidden[n] - revealed[n], n < 8 ? 8.0 : 4.0) << "page " << n + 1;
    // The closing text came to its end mark before ESC, and the music played
    // at full volume from the first scene to the scroller.
    EXPECT_TRUE(textWrapped);
    EXPECT_GT(scrollerTo - scrollerFrom, 8.0);
    EXPECT_EQ(lowestVolume, 64);
}

}  // namespace
