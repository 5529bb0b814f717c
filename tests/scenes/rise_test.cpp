// The figure rise as the viewer sees it, on a PC without the card: the figure
// climbs by the display start alone, the white flash and the fade into the
// whole pager picture.
#include <gtest/gtest.h>

#include "assets/assets.h"
#include "tests/scenes/watch.h"
#include "tests/support/harness.h"

namespace {

using namespace scenetest;
namespace assets = kestel::assets;

constexpr uint8_t kFill = 0xE0;

// Every row of the figure differs from its neighbours, so the figure standing
// a row too high or too low shows.
uint8_t figurePixel(int x, int y) { return uint8_t(1 + (x * 5 + y * 11) % 200); }
uint8_t panelPixel(int x, int y) { return uint8_t(112 + (x + 2 * y) % 16); }

uint16_t startForHeight(int t) { return uint16_t(16128 - 80 * (199 - t)); }

// What the frame shows with the figure risen by t rows.
Screen risenFigure(const Screen& picture, int t) {
    Screen s(64000, kFill);
    for (int y = 199 - t; y < 200; ++y)
        for (int x = 140; x < 320; ++x) s[y * 320 + x] = picture[(y - (199 - t)) * 320 + x];
    return s;
}

Screen visibleUnchained(const machine::Vga& vga, uint16_t start) {
    Screen s(64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) s[y * 320 + x] = planarPixel(vga, start, x, y);
    return s;
}

struct RiseShot {
    size_t shot;
    uint16_t start;
    Screen visible;
};

struct RiseRun {
    Screen picture;
    std::vector<Shot> shots;
    std::vector<RiseShot> unchained;  // every frame shown in the unchained form
    // The planes once the start is back at 0 after the rise.
    Screen hiddenPage, topPage;
    bool pagesTaken = false;
    // The first chained frame after the rise, and the screen then.
    size_t firstChained = 0;
    Screen chainedScreen;
    uint8_t memoryMode = 0, underline = 0, modeControl = 0, mapMask = 0;
};

const RiseRun& riseRun() {
    static const RiseRun run = [] {
        RiseRun r;
        r.picture.resize(64000);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) r.picture[y * 320 + x] = x < 140 ? panelPixel(x, y) : figurePixel(x, y);
        machine::Machine m(k2test::pcOptions());
        Watch w(m);
        bool seenRise = false;
        w.probe = [&](const Shot& s) {
            const machine::Vga& vga = m.vga();
            bool unchained = !s.text && vga.sequencer(4) == 0x06;
            if (unchained) {
                r.unchained.push_back({w.shots.size() - 1, s.start, visibleUnchained(vga, s.start)});
                if (s.start != 0) seenRise = true;
                if (seenRise && s.start == 0 && !r.pagesTaken) {
                    r.pagesTaken = true;
                    r.hiddenPage = visibleUnchained(vga, 16128);
                    r.topPage = visibleUnchained(vga, 0);
                }
            } else if (seenRise && !s.text && r.firstChained == 0) {
                r.firstChained = w.shots.size() - 1;
                r.chainedScreen = linearScreen(vga);
                r.memoryMode = vga.sequencer(4);
                r.mapMask = vga.sequencer(2);
                r.underline = vga.crtc(0x14);
                r.modeControl = vga.crtc(0x17);
            }
        };
        runWatched(m, w, 12.5, {}, [&r](kestel::Presentation& p) {
            std::copy(r.picture.begin(), r.picture.end(), p.at(p.layout.pagerPicture));
        });
        r.shots = w.shots;
        return r;
    }();
    return run;
}

TEST(FigureRise, TheDisplayStartCarriesTheFigureUpFrameByFrame) {
    const RiseRun& r = riseRun();
    auto first = std::find_if(r.unchained.begin(), r.unchained.end(), [](const RiseShot& s) { return s.start != 0; });
    ASSERT_NE(first, r.unchained.end());
    ASSERT_NE(first, r.unchained.begin());
    // The rise's first frame shows only fill colour: the figure is still below.
    EXPECT_EQ(std::prev(first)->visible, Screen(64000, kFill));
    ASSERT_GE(r.unchained.end() - first, 128);
    for (int i = 0; i < 128; ++i) {
        const RiseShot& s = first[i];
        int t = assets::riseTable[size_t(i)];
        ASSERT_EQ(s.start, startForHeight(t)) << "rise frame " << i + 1;
        ASSERT_EQ(s.shot, first->shot + size_t(i)) << "one start per frame";
        // With t = 0 the figure's top row is the screen's bottom row.
        ASSERT_EQ(s.visible, risenFigure(r.picture, t)) << "rise frame " << i + 1 << ", risen " << t;
    }
    // It stands in its final place while it is drawn a second time, then the
    // start goes back to 0 with nothing changing on screen.
    auto after = first + 128;
    while (after != r.unchained.end() && after->start == startForHeight(199)) ++after;
    ASSERT_NE(after, r.unchained.end());
    // The second plot begins at the retrace that set the last start and costs
    // one plane selection per pixel, 36,000 I/O cycles, just over two frames:
    // the frame after the rise's last still shows the last start.
    EXPECT_EQ(after - (first + 128), 1);
    EXPECT_EQ(after->start, 0);
    EXPECT_EQ(after->visible, risenFigure(r.picture, 199));
}

TEST(FigureRise, DrawsTheFigureTwiceOnceBelowTheScreenAndOnceAtTheTop) {
    const RiseRun& r = riseRun();
    ASSERT_TRUE(r.pagesTaken);
    // Both pages: the figure in columns 140..319, fill colour left of it.
    Screen expected = risenFigure(r.picture, 199);
    EXPECT_EQ(r.hiddenPage, expected);
    EXPECT_EQ(r.topPage, expected);
}

TEST(FigureRise, FlashesToWhiteAndFadesIntoTheWholePagerPicture) {
    const RiseRun& r = riseRun();
    const auto pager = assets::pagerPalette();
    ASSERT_GT(r.firstChained, 0u);
    const RiseShot& lastUnchained = r.unchained.back();
    // Without the card the flash begins as soon as the second plot is done:
    // the frames of the flash are the last ones in the unchained form.
    size_t flashStart = 0;
    for (size_t i = r.unchained.front().shot; i <= lastUnchained.shot; ++i) {
        if (!std::equal(pager.begin(), pager.end(), r.shots[i].dac.begin())) {
            flashStart = i;
            break;
        }
    }
    ASSERT_GT(flashStart, 0u);
    // Each flash frame raises every component below 62 by two; after 31 of
    // them even components stand at 62 and odd ones at 63, held to the 64th.
    Dac work;
    std::copy(pager.begin(), pager.end(), work.begin());
    for (int step = 1; step <= 64; ++step) {
        for (auto& c : work)
            if (c < 62) c = uint8_t(c + 2);
        ASSERT_EQ(r.shots[flashStart + size_t(step) - 1].dac, work) << "flash step " << step;
    }
    for (int c = 0; c < 768; ++c) ASSERT_EQ(work[size_t(c)], pager[size_t(c)] % 2 ? 63 : 62);
    // The ordinary mode comes back right after the retrace that follows the
    // flash's last step.
    EXPECT_EQ(lastUnchained.shot, flashStart + 63);

    // Back in ordinary mode 13h, the whole picture is on screen before the
    // fade from white lets it be seen.
    EXPECT_EQ(r.firstChained, flashStart + 64);
    EXPECT_EQ(r.chainedScreen, r.picture);
    EXPECT_EQ(r.memoryMode, 0x0E);
    EXPECT_EQ(r.underline, 0x40);
    EXPECT_EQ(r.modeControl, 0xA3);
    EXPECT_EQ(r.mapMask, 0x0F);
    // 65 frames, each component one lower until it reaches pagerPalette.
    for (int step = 1; step <= 65; ++step) {
        for (size_t c = 0; c < 768; ++c)
            if (work[c] != pager[c]) work[c] = uint8_t(work[c] - 1);
        ASSERT_EQ(r.shots[r.firstChained + size_t(step)].dac, work) << "fade step " << step;
    }
    EXPECT_TRUE(std::equal(pager.begin(), pager.end(), work.begin()));
    EXPECT_EQ(r.shots[r.firstChained + 65].start, 0);
}

TEST(FigureRise, TheTextPanelStaysDarkUntilTheFadeFromWhite) {
    const RiseRun& r = riseRun();
    // Whatever the frame of the unchained form, the panel's columns show fill
    // colour, which the pager palette makes black.
    const auto pager = assets::pagerPalette();
    ASSERT_EQ(pager[kFill * 3] | pager[kFill * 3 + 1] | pager[kFill * 3 + 2], 0);
    for (const RiseShot& s : r.unchained)
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 140; ++x) ASSERT_EQ(s.visible[y * 320 + x], kFill) << "shot " << s.shot;
}

}  // namespace
