// The opening picture wipe as the viewer sees it, on a PC without the card:
// one column a frame behind streaks, the finished picture, the fade to black
// and the black pause before the figure rise.
#include <gtest/gtest.h>

#include "assets/assets.h"
#include "tests/scenes/watch.h"
#include "tests/support/harness.h"

namespace {

using namespace scenetest;
namespace assets = kestel::assets;

// Every column differs from its neighbours in every row, so a frame that is a
// column ahead or behind cannot pass for the right one.
uint8_t fixturePixel(int x, int y) { return uint8_t((x * 7 + y * 3) % 251); }

Screen expectedAfterColumn(const Screen& picture, int column) {
    Screen s(64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) s[y * 320 + x] = picture[y * 320 + (x <= column ? x : column)];
    return s;
}

struct WipeRun {
    Screen picture;
    kestel::Presentation* program = nullptr;
    std::vector<Shot> shots;
    std::vector<Screen> screens;  // the screen at every graphics shot, until the fade ends
    size_t firstGraphics = 0;
    machine::RunResult result;
    bool gusMissing = false;
};

const WipeRun& wipeRun() {
    static const WipeRun run = [] {
        WipeRun r;
        r.picture.resize(64000);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) r.picture[y * 320 + x] = fixturePixel(x, y);
        machine::Machine m(k2test::pcOptions());
        Watch w(m);
        w.probe = [&](const Shot& s) {
            if (!s.text && r.screens.size() < 460) r.screens.push_back(linearScreen(m.vga()));
            if (w.program) r.gusMissing = w.program->startup.gusMissing != 0;
        };
        r.result = runWatched(m, w, 8.5, {}, [&r](kestel::Presentation& p) {
            std::copy(r.picture.begin(), r.picture.end(), p.at(p.layout.openingPicture));
        });
        r.shots = w.shots;
        r.firstGraphics = *w.find([](const Shot& s) { return !s.text; });
        return r;
    }();
    return run;
}

TEST(OpeningWipe, AddsOneColumnAFrameWithEveryRowStreakedInTheColumnsColour) {
    const WipeRun& r = wipeRun();
    ASSERT_TRUE(r.gusMissing);
    ASSERT_GE(r.screens.size(), 321u);
    // The first frame after the mode set already shows column 0: every row one
    // colour, its leftmost pixel's.
    for (int k = 0; k < 320; ++k) {
        ASSERT_EQ(r.screens[k], expectedAfterColumn(r.picture, k)) << "frame " << k << " of the wipe";
    }
    // 320 frames in all: the next one shows the picture itself, byte for byte.
    EXPECT_EQ(r.screens[320], r.picture);
}

TEST(OpeningWipe, WithoutTheCardFadesAtOnceInSixtyFourFramesThenStaysBlackFifty) {
    const WipeRun& r = wipeRun();
    const auto palette = assets::openingPalette();
    const size_t w0 = r.firstGraphics;
    // The last column's frame and the one the fade's first step waits through
    // show the finished picture in its own colours.
    for (size_t i : {w0 + 319, w0 + 320}) {
        ASSERT_TRUE(std::equal(palette.begin(), palette.end(), r.shots[i].dac.begin())) << "shot " << i;
    }
    // Then each frame one step darker, every component at most one lower.
    for (int step = 1; step <= 64; ++step) {
        const Dac& dac = r.shots[w0 + 320 + step].dac;
        for (int c = 0; c < 768; ++c) {
            ASSERT_EQ(dac[c], std::max(0, int(palette[c]) - step)) << "step " << step << " component " << c;
        }
    }
    // The screen stays as it was: only the DAC fades.
    EXPECT_EQ(r.screens[320 + 64], r.picture);

    // Black for the pause; the next scene's palette comes after it and not before.
    size_t black = w0 + 320 + 64;
    auto pagerPalette = assets::pagerPalette();
    auto nextScene = std::find_if(r.shots.begin() + long(black), r.shots.end(), [](const Shot& s) {
        return std::any_of(s.dac.begin(), s.dac.end(), [](uint8_t c) { return c != 0; });
    });
    ASSERT_NE(nextScene, r.shots.end());
    long pause = long(nextScene - r.shots.begin()) - long(black);
    // The fade's last frame, 50 frames of waiting, and the rise's palette is
    // loaded in the first frame after them.
    EXPECT_EQ(pause, 1 + 50);
    EXPECT_TRUE(std::equal(pagerPalette.begin(), pagerPalette.end(), nextScene->dac.begin()));
}

}  // namespace
