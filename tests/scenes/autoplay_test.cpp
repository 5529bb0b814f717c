// The --autoplay walk follows the scenes, whatever the music: with the
// project's module, with two real modules of different tempo, with a song of
// one entry, on a PC without the card and with a module that fails to load,
// every page is up for its reading time, the closing text goes by whole, and
// the program ends by itself with exit code 0.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/run/autoplay.h"
#include "host/run/run.h"
#include "tests/support/harness.h"

namespace {

struct Music {
    const char* name;
    bool card;
    const char* module;  // from the source folder when relative; empty for none at all
    bool loads;
};

void PrintTo(const Music& m, std::ostream* os) { *os << m.name; }

const Music kMusic[] = {
    {"ProjectModule", true, "assets/kestel2.mod", true},
    {"SpeedThree", true, "/usr/share/games/bugsquish/music/corpses.mod", true},
    {"SpeedEight", true, "/usr/share/games/freedroid/sound/android-commando_hiscore.mod", true},
    {"OneEntry", true, "/usr/share/games/circuslinux/data/music/hiscreen.mod", true},
    {"NoCard", false, "assets/kestel2.mod", false},
    {"FailedLoad", true, "/nonexistent/k2-no-module.mod", false},
};

// What the viewer saw, retrace by retrace.
class Viewer final : public host::FrontEnd {
public:
    void atRetrace(host::Run& run) override {
        const kestel::Presentation* p = run.program();
        if (!p) return;
        double t = machine::ticksToSeconds(run.machine().now());
        const auto& dac = run.machine().vga().dac();
        if (p->scenes.current == kestel::Scene::TextPager) {
            // Every text colour as white as the reveal makes it (it stops at
            // 62 or 63): the page is fully revealed; any lower: it fades.
            bool nowWhite = true;
            for (int k = 143; k < 160; ++k)
                for (int c = 0; c < 3; ++c) nowWhite = nowWhite && dac[size_t(k)][size_t(c)] >= 62;
            if (nowWhite && !white) revealed.push_back(t);
            if (!nowWhite && white) hidden.push_back(t);
            white = nowWhite;
        }
        if (p->scenes.current == kestel::Scene::ClosingScroller) {
            if (scrollerFrom == 0) scrollerFrom = t;
            if (p->scenes.scroller.scrollTextIndex < lastTextIndex) textEnded = t;
            lastTextIndex = p->scenes.scroller.scrollTextIndex;
            // The palette stands until ESC is seen; then it fades.
            if (scrollerTo == 0 && lastDac && *lastDac != dac) scrollerTo = t;
            lastDac = dac;
        }
    }

    std::vector<double> revealed, hidden;
    bool white = false;
    double scrollerFrom = 0, scrollerTo = 0, textEnded = 0;
    uint16_t lastTextIndex = 0;
    std::optional<std::array<std::array<uint8_t, 3>, 256>> lastDac;
};

class Autoplay : public testing::TestWithParam<Music> {};

TEST_P(Autoplay, EveryPageForItsReadingTimeTheWholeClosingTextAndAnEndByItself) {
    const Music& music = GetParam();
    std::string module = music.module;
    if (!module.empty() && module[0] != '/') module = std::string(K2_SOURCE_DIR) + "/" + module;
    if (music.loads) {
        ASSERT_TRUE(std::filesystem::exists(module)) << module << ": the test command installs it";
    }
    host::Options o;
    o.autoplay = true;
    o.gus = music.card;
    host::PlannedRun planned = host::planRun(o, false, module);
    ASSERT_TRUE(planned.plan) << planned.error;
    host::Run run(*planned.plan);
    Viewer viewer;
    run.addFrontEnd(viewer);
    host::RunOutcome outcome = run.run(k2test::testBuild());

    ASSERT_EQ(outcome.result.end, machine::RunEnd::Kind::Exited) << outcome.result.message;
    EXPECT_EQ(outcome.status, 0);
    const std::string& console = run.machine().consoleText();
    EXPECT_EQ(console.find("Music NOT") == std::string::npos, music.loads || !music.card) << console;
    // Nine pages, each once; eight full ones up for ten seconds or more, the
    // short last one for five.
    ASSERT_EQ(viewer.revealed.size(), 9u);
    ASSERT_EQ(viewer.hidden.size(), 9u);
    for (size_t n = 0; n < 9; ++n) {
        double reading = (n < 8 ? host::kReadingFrames : host::kLastPageFrames) / 70.086;
        EXPECT_GE(viewer.hidden[n] - viewer.revealed[n], reading) << "page " << n + 1;
        // And not much longer: the key comes as the reading time is up after
        // the reveal's 65 steps (the last of them change nothing one sees),
        // and the pager looks at the keyboard every 21st retrace.
        EXPECT_LT(viewer.hidden[n] - viewer.revealed[n], reading + (65 + 22) / 70.086) << "page " << n + 1;
    }
    // The closing text came to its end mark, and its last line left the
    // window (184 rows, a row a frame) before ESC.
    ASSERT_GT(viewer.textEnded, 0) << "the closing text went by whole";
    EXPECT_GE(viewer.scrollerTo - viewer.textEnded, 184 / 70.086);
    EXPECT_LT(viewer.scrollerTo - viewer.textEnded, 3.0);
    // The walk's keys are the run's: nine page keys and the scroller's ESC,
    // each down and up again.
    EXPECT_EQ(run.keysPressed().size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Music, Autoplay, testing::ValuesIn(kMusic),
                         [](const auto& info) { return std::string(info.param.name); });

// The walk on its own: nothing before the program runs, and each key held
// for a scripted press's time.
TEST(AutoplayWalk, PressesNothingWithoutAProgramAndLetsEachKeyUpAgain) {
    host::Autoplay walk;
    std::vector<host::Autoplay::Key> keys;
    for (uint64_t r = 0; r < 5000; ++r) walk.atRetrace(nullptr, r, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(walk.lastKeyAt());
}

}  // namespace
