// The closing scroller as the viewer sees it, on a PC without the card: a
// fixture text rolls up over a fixture logo with its shadow, long lines split,
// blank bands, the wrap after the end mark, and ESC after any frame.
#include <gtest/gtest.h>

#include "tests/scenes/fixtures.h"
#include "tests/scenes/watch.h"
#include "tests/support/harness.h"

namespace {

using namespace scenetest;

constexpr uint8_t kEsc = 0x01;

// The fixture text, and the lines it should make on screen, in order, before
// it starts again.
const std::string kText = std::string("ab") + '\0' + "abcdefghijklmnopqrstuvwxyzabcdefghijklmno" + '\0' + "   " +
                          '\0' + '\0' + "  c!" + '\0' + "@";
const std::vector<std::string> kLines = {
    "ab", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn", "o", "", "", "  c!",
    "",  // the end mark's band
};

uint8_t logoPixel(int x, int y) { return uint8_t(8 + (x + 3 * y) % 72); }

// Rows 8..191 of the screen after `frames` frames of the scroller: the line
// rendered in frame 8 (j + 1) has its top row at 192 - (frames - 8 (j + 1)).
Screen expectedScreen(const std::vector<uint8_t>& strip, int frames) {
    Screen text(64000, 0);
    for (int j = 0;; ++j) {
        int rendered = 8 * (j + 1);
        if (rendered > frames) break;
        int top = 192 - (frames - rendered);
        if (top + 8 <= 8) continue;
        const std::string& line = kLines[size_t(j) % kLines.size()];
        for (int pass = 0; pass < 2; ++pass)  // shadows first: the glyphs cover them
            for (size_t i = 0; i < line.size(); ++i) {
                auto cell = expectedCell(uint8_t(line[i]));
                if (!cell) continue;
                for (int row = 0; row < 7; ++row)
                    for (int col = 0; col < 8; ++col) {
                        if (!strip[*cell + size_t(row * 320 + col)]) continue;
                        int y = top + row + (pass == 0 ? 1 : 0), x = int(8 * i) + col + (pass == 0 ? 1 : 0);
                        if (y >= 8 && y < 192) text[size_t(y * 320 + x)] = pass == 0 ? 2 : 1;
                    }
            }
    }
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 198; ++x) {
            uint8_t& px = text[size_t((63 + y) * 320 + 61 + x)];
            if (px != 1 && px != 2) px = logoPixel(x, y);
        }
    return text;
}

bool showsLogo(const Screen& s) {
    for (int y = 0; y < 75; y += 7)
        for (int x = 0; x < 198; x += 5)
            if (s[size_t((63 + y) * 320 + 61 + x)] != logoPixel(x, y)) return false;
    return true;
}

// Whether the scroller has taken its buffers: from here on the screen is
// worth looking at.
bool inScroller(const Watch& w) { return w.program && w.program->scenes.scroller.textBuffer != 0; }

void fixtures(kestel::Presentation& p, machine::Machine& m, const std::vector<uint8_t>& strip) {
    std::copy(strip.begin(), strip.end(), p.at(p.layout.fontStrip));
    // The module header buffer has no use without the card: the text goes there.
    std::copy(kText.begin(), kText.end(), p.at(p.layout.moduleHeader));
    p.layout.scrollerText = p.layout.moduleHeader;
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 198; ++x) p.at(p.layout.scrollerLogo)[y * 198 + x] = logoPixel(x, y);
    // What DOS will hand out lies above the program's stack: make it dirty, so
    // that only a buffer cleared before use shows black.
    pc::EntryState e = p.pc.entryState();
    for (uint32_t a = uint32_t(e.ss) * 16 + e.sp + 16; a < 640u * 1024u; ++a) m.setMemoryByte(a, 0x5A);
}

struct ScrollerRun {
    std::vector<uint8_t> strip;
    std::vector<Shot> shots;
    std::vector<Screen> screens;  // from the scroller's first frame on
    size_t firstFrame = 0;
    size_t escAt = 0;  // frames of the scroller before ESC went down
    std::vector<machine::Dos::Block> arenaWhileScrolling, arenaAfter;
    uint16_t programPsp = 0;
    machine::RunResult result;
};

constexpr int kFramesBeforeEsc = 230;

const ScrollerRun& scrollerRun() {
    static const ScrollerRun run = [] {
        ScrollerRun r;
        r.strip = markedFontStrip();
        machine::Machine m(k2test::pcOptions());
        Watch w(m);
        w.probe = [&](const Shot& s) {
            if (s.text || !inScroller(w)) return;
            Screen screen = linearScreen(m.vga());
            if (r.firstFrame == 0 && showsLogo(screen)) r.firstFrame = w.shots.size() - 1;
            if (r.firstFrame == 0) return;
            r.screens.push_back(std::move(screen));
            if (r.screens.size() == 100) r.arenaWhileScrolling = m.dos().arena();
            if (r.screens.size() == size_t(kFramesBeforeEsc)) {
                m.keyboard().press(kEsc);
                m.callAt(m.now() + machine::secondsToTicks(0.1), [&m] { m.keyboard().release(kEsc); });
            }
        };
        // ESC in the pager as soon as it looks; the scroller's ESC comes from the probe.
        m.setPortWriteObserver([&](uint16_t port, uint16_t value, bool) {
            if (port == 0x21 && value == 0 && w.program) r.arenaAfter = m.dos().arena();
        });
        r.result = runWatched(m, w, 40, "9:esc", [&](kestel::Presentation& p) {
            fixtures(p, m, r.strip);
            r.programPsp = p.startup.pspSegment == 0 ? p.pc.entryState().ds : p.startup.pspSegment;
        });
        r.shots = w.shots;
        return r;
    }();
    return run;
}

TEST(ClosingScroller, RollsTheTextUpARowAFrameOverTheLogoWithItsShadow) {
    const ScrollerRun& r = scrollerRun();
    ASSERT_GT(r.firstFrame, 0u);
    ASSERT_GE(r.screens.size(), size_t(kFramesBeforeEsc));
    // Frame by frame: the first line comes into view in the 9th frame, each
    // line rises a row a frame, text and shadow lie in front of the logo, and
    // the rows outside the window stay black.
    for (int n = 1; n <= kFramesBeforeEsc; ++n)
        ASSERT_EQ(r.screens[size_t(n - 1)], expectedScreen(r.strip, n)) << "scroller frame " << n;
}

TEST(ClosingScroller, ShowsTheLinesOfTheTextAndStartsAgainAfterTheEndMark) {
    // Spot checks of the frame-by-frame model above, in the viewer's words.
    const ScrollerRun& r = scrollerRun();
    ASSERT_GE(r.screens.size(), 200u);
    auto row = [&](int frame, int y) {
        const Screen& s = r.screens[size_t(frame - 1)];
        return std::vector<uint8_t>(s.begin() + y * 320, s.begin() + (y + 1) * 320);
    };
    auto inked = [](const std::vector<uint8_t>& line, int from, int to) {
        return std::any_of(line.begin() + from, line.begin() + to, [](uint8_t c) { return c == 1; });
    };
    // Frame 8 renders the first line below the window: nothing to see yet.
    EXPECT_FALSE(inked(row(8, 191), 0, 320));
    // Frame 16: "ab" fills rows 184..190, and its shadow reaches row 191.
    EXPECT_TRUE(inked(row(16, 184), 0, 16));
    EXPECT_FALSE(inked(row(16, 184), 16, 320));
    // Frame 24: the 41-character line shows its first 40 across the screen...
    EXPECT_TRUE(inked(row(24, 184), 312, 320));
    // ...and in frame 32 its 41st character starts the next line at the left.
    EXPECT_TRUE(inked(row(32, 184), 0, 8));
    EXPECT_FALSE(inked(row(32, 184), 8, 320));
    // Frames 40 and 48: the spaces-only line and the empty one are blank bands.
    for (int y = 184; y < 192; ++y) {
        EXPECT_FALSE(inked(row(40, y), 0, 320));
        EXPECT_FALSE(inked(row(48, y), 0, 320));
    }
    // Frame 56: "  c!" centred by its spaces; frame 64: the end mark's blank
    // band; frame 72: the text again from "ab".
    EXPECT_TRUE(inked(row(56, 184), 16, 32));
    EXPECT_FALSE(inked(row(56, 184), 0, 16));
    for (int y = 184; y < 192; ++y) EXPECT_FALSE(inked(row(64, y), 0, 320));
    EXPECT_EQ(row(72, 184), row(16, 184));
}

TEST(ClosingScroller, EscStopsItFadesToBlackAndGivesBothBuffersBack) {
    const ScrollerRun& r = scrollerRun();
    ASSERT_GT(r.screens.size(), size_t(kFramesBeforeEsc));
    // ESC goes down at the retrace that begins frame 231; its make code reaches
    // the port a millisecond later, after that frame's look, so frame 232 is
    // the last. Then the picture stands still while the palette fades out.
    size_t last = size_t(kFramesBeforeEsc) + 1;
    EXPECT_NE(r.screens[last], r.screens[last - 1]);
    const Screen& still = r.screens[last];
    for (size_t n = last; n < last + 64 && n < r.screens.size(); ++n) ASSERT_EQ(r.screens[n], still) << "fade frame " << n - last;
    const Dac& full = r.shots[r.firstFrame + last].dac;
    // The 64th step changes nothing, and the program's end follows it in the
    // same frame: 63 frames show the fade.
    ASSERT_LT(r.firstFrame + last + 63, r.shots.size());
    for (int step = 1; step <= 63; ++step) {
        const Dac& d = r.shots[r.firstFrame + last + size_t(step)].dac;
        for (size_t c = 0; c < 768; ++c) ASSERT_EQ(d[c], std::max(0, int(full[c]) - step)) << "fade step " << step;
    }
    // Two blocks of 64 KB while it ran; free again before the program ends.
    auto buffers = [&](const std::vector<machine::Dos::Block>& arena, bool owned) {
        return std::count_if(arena.begin(), arena.end(), [&](const machine::Dos::Block& b) {
            return b.paragraphs == 0x1000 && (owned ? b.owner == r.programPsp : b.owner == 0);
        });
    };
    EXPECT_EQ(buffers(r.arenaWhileScrolling, true), 2);
    ASSERT_FALSE(r.arenaAfter.empty());
    EXPECT_EQ(buffers(r.arenaAfter, true), 0);
    EXPECT_EQ(r.result.end, machine::RunEnd::Kind::Exited);
    EXPECT_EQ(r.result.exitCode, 0);
}

// ESC held down from the pager on: the scroller looks at the port after its
// first frame and ends there.
TEST(ClosingScroller, EscStillHeldFromThePagerEndsItAfterOneFrame) {
    std::vector<uint8_t> strip = markedFontStrip();
    machine::Machine m(k2test::pcOptions());
    Watch w(m);
    size_t firstFrame = 0;
    std::vector<Screen> screens;
    w.probe = [&](const Shot& s) {
        if (s.text || !inScroller(w)) return;
        Screen screen = linearScreen(m.vga());
        if (firstFrame == 0 && showsLogo(screen)) firstFrame = w.shots.size() - 1;
        if (firstFrame) screens.push_back(std::move(screen));
    };
    // Down during the figure rise, never let go: the keyboard repeats it.
    m.callAt(machine::secondsToTicks(9), [&m] { m.keyboard().press(kEsc); });
    machine::RunResult result = runWatched(m, w, 30, {}, [&](kestel::Presentation& p) { fixtures(p, m, strip); });
    ASSERT_EQ(result.end, machine::RunEnd::Kind::Exited);
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_GT(firstFrame, 0u);
    // One frame of logo and no text, then 64 frames of fading, then the exit.
    ASSERT_GE(screens.size(), 2u);
    EXPECT_EQ(screens[0], expectedScreen(strip, 1));
    EXPECT_NE(w.shots[firstFrame + 1].dac, w.shots[firstFrame].dac);
    for (const Screen& s : screens) EXPECT_EQ(s, screens[0]);
    size_t black = firstFrame + 63;
    ASSERT_LT(black, w.shots.size());
    EXPECT_TRUE(std::all_of(w.shots[black].dac.begin(), w.shots[black].dac.end(), [](uint8_t c) { return c == 0; }));
}

}  // namespace
