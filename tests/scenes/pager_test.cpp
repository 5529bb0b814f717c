// The text pager as the viewer sees it and steers it, on a PC without the
// card: nine fixture pages drawn invisibly and revealed, keys taken only at
// the sampled retraces, the ninth page followed by the first, and the curtain.
#include <gtest/gtest.h>

#include <map>

#include "assets/assets.h"
#include "tests/scenes/fixtures.h"
#include "tests/scenes/watch.h"
#include "tests/support/harness.h"

namespace {

using namespace scenetest;
namespace assets = kestel::assets;

constexpr uint8_t kEsc = 0x01, kEnter = 0x1C, kSpace = 0x39, kKeyA = 0x1E;
constexpr int kFirst = 143, kCount = 17;

using Page = std::string;  // 345 characters, 23 lines of 15

Page blankPage() { return Page(345, ' '); }
void put(Page& page, int line, int column, const std::string& s) { page.replace(size_t(line * 15 + column), s.size(), s); }

std::vector<Page> fixturePages() {
    std::vector<Page> pages(9, blankPage());
    // Every character of the table, and codes that are not in it.
    put(pages[0], 0, 0, "az!?.,19-0/():;");
    put(pages[0], 1, 0, std::string("'AZ@`") + '\0' + "#\xE1\x80\xC0" + "m");
    put(pages[0], 22, 0, "zzzzzzzzzzzzzzz");
    for (int n = 1; n < 9; ++n) {
        put(pages[size_t(n)], n, n, std::string(1, char('a' + n)));
        put(pages[size_t(n)], 0, 0, std::string(1, char('0' + n)));
    }
    return pages;
}

Screen expectedPage(const Screen& picture, const std::vector<uint8_t>& strip, const Page& page) {
    Screen s = picture;
    for (int i = 0; i < 345; ++i) {
        auto cell = expectedCell(uint8_t(page[size_t(i)]));
        if (!cell) continue;
        int left = 13 + 8 * (i % 15), top = 8 + 8 * (i / 15);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 8; ++col) {
                uint8_t g = strip[*cell + size_t(row * 320 + col)];
                if (g) s[size_t((top + row) * 320 + left + col)] = uint8_t(s[size_t((top + row) * 320 + left + col)] + g + 31);
            }
    }
    return s;
}

// The text colours of a shot, and what they are at rest and revealed.
std::vector<uint8_t> textColours(const Dac& d) { return {d.begin() + kFirst * 3, d.begin() + (kFirst + kCount) * 3}; }
std::vector<uint8_t> restingColours() {
    auto p = assets::pagerPalette();
    return {p.begin() + kFirst * 3, p.begin() + (kFirst + kCount) * 3};
}
std::vector<uint8_t> whiteColours() {
    auto v = restingColours();
    for (auto& c : v) c = c % 2 ? 63 : 62;
    return v;
}

// What the viewer does on each page, counted in frames from the first frame
// of the page's reveal.
enum class Act { Tap, Down, Up };
struct Action {
    int page;  // 1-based, in the order shown
    int frame;
    uint8_t key;
    Act act;
};

// Sampling retraces come 65 + 21 frames after a reveal begins, then every
// 21; the hide shows from the frame after the sample's own.
const std::vector<Action> kScript = {
    {1, 10, kSpace, Act::Tap},   // during the reveal: seen at the first sample
    {2, 70, kKeyA, Act::Tap},    // another key, then its release, go by unheeded
    {2, 90, kSpace, Act::Tap},
    {3, 84, kEnter, Act::Tap},   // at the sampling retrace itself: too late for it
    {4, 1, kSpace, Act::Tap},    // the first sample reads the last key's release
    {5, 10, kSpace, Act::Down},  // held: one page per cycle, no faster
    {8, 10, kSpace, Act::Up},
    {9, 1, kEnter, Act::Tap},
    {10, 1, kEsc, Act::Tap},
};
// Frames from the first frame of each page's reveal to the first of its hide.
const std::vector<int> kShownFor = {86, 86 + 63, 86 + 21, 86 + 21, 86 + 21, 86, 86, 86, 86 + 21, 86 + 21};

// A burst at the DAC ports: the first index and the bytes that followed.
struct Upload {
    machine::Tick time;
    int first;
    std::vector<uint8_t> bytes;
};

struct PagerRun {
    Screen picture;
    Dac scrollerPalette{};
    std::vector<Upload> uploads;
    std::vector<uint8_t> strip;
    std::vector<Shot> shots;
    std::vector<size_t> revealStart, hideStart;
    std::vector<Screen> beforeReveal, revealed;
    std::map<size_t, Screen> screens;  // from the last hide on
    machine::RunResult result;
};

const PagerRun& pagerRun() {
    static const PagerRun run = [] {
        PagerRun r;
        r.strip = markedFontStrip();
        const auto pages = fixturePages();
        const auto resting = restingColours(), white = whiteColours();
        const auto pagerPalette = assets::pagerPalette();
        machine::Machine m(k2test::pcOptions());
        Watch w(m);
        m.setPortWriteObserver([&r, &m](uint16_t port, uint16_t value, bool) {
            if (port == 0x3C8) r.uploads.push_back({m.now(), value & 0xFF, {}});
            else if (port == 0x3C9 && !r.uploads.empty()) r.uploads.back().bytes.push_back(uint8_t(value));
        });
        enum { BeforePager, Hidden, Revealing, Shown, Hiding, Closing } state = BeforePager;
        bool flashSeen = false;
        Screen previous;
        w.probe = [&](const Shot& s) {
            size_t i = w.shots.size() - 1;
            auto colours = textColours(s.dac);
            // The screen is looked at only where a test needs it: while the
            // text is hidden, when it is revealed, and at the end.
            bool look = !s.text && (state == Closing || colours == resting || (state == Revealing && colours == white));
            Screen screen = look ? linearScreen(m.vga()) : Screen();
            switch (state) {
            case BeforePager:
                if (std::all_of(s.dac.begin(), s.dac.end(), [](uint8_t c) { return c >= 62; })) flashSeen = true;
                if (flashSeen && std::equal(pagerPalette.begin(), pagerPalette.end(), s.dac.begin())) state = Hidden;
                break;
            case Hidden:
                if (colours != resting) {
                    state = Revealing;
                    r.revealStart.push_back(i);
                    r.beforeReveal.push_back(previous);
                }
                break;
            case Revealing:
                if (colours == white) {
                    state = Shown;
                    r.revealed.push_back(screen);
                }
                break;
            case Shown:
                if (colours != white) {
                    state = Hiding;
                    r.hideStart.push_back(i);
                }
                break;
            case Hiding:
                if (colours == resting) state = r.hideStart.size() == kShownFor.size() ? Closing : Hidden;
                break;
            case Closing:
                break;
            }
            if (state == Closing && !r.hideStart.empty() && i < r.hideStart.back() + 240) r.screens[i] = screen;
            // The viewer at the keyboard.
            if (!r.revealStart.empty()) {
                int page = int(r.revealStart.size());
                int frame = int(i - r.revealStart.back());
                for (const Action& a : kScript) {
                    if (a.page != page || a.frame != frame) continue;
                    uint8_t key = a.key;
                    if (a.act == Act::Up) m.keyboard().release(key);
                    else m.keyboard().press(key);
                    if (a.act == Act::Tap)
                        m.callAt(m.now() + machine::secondsToTicks(0.1), [&m, key] { m.keyboard().release(key); });
                }
            }
            // The scroller is not under test here: leave it soon.
            if (state == Closing && i == r.hideStart.back() + 300) m.keyboard().press(kEsc);
            previous = std::move(screen);
        };
        r.result = runWatched(m, w, 60, {}, [&r, &pages](kestel::Presentation& p) {
            std::copy(r.strip.begin(), r.strip.end(), p.at(p.layout.fontStrip));
            for (size_t n = 0; n < pages.size(); ++n) std::copy(pages[n].begin(), pages[n].end(), p.at(p.layout.pagerText) + n * 345);
            r.picture.assign(p.at(p.layout.pagerPicture), p.at(p.layout.pagerPicture) + 64000);
            r.scrollerPalette = paletteAt(p, p.layout.scrollerPalette);
        });
        r.shots = w.shots;
        return r;
    }();
    return run;
}

TEST(TextPager, DrawsEachPageUnseenAndRevealsItsTextInWhite) {
    const PagerRun& r = pagerRun();
    const auto pages = fixturePages();
    ASSERT_EQ(r.revealStart.size(), 10u);
    const auto pagerPalette = assets::pagerPalette();
    for (size_t n = 0; n < r.revealStart.size(); ++n) {
        Screen page = expectedPage(r.picture, r.strip, pages[n % 9]);
        // On screen already, in colours the DAC shows exactly like the panel's.
        EXPECT_EQ(r.beforeReveal[n], page) << "page " << n + 1;
        const Dac& before = r.shots[r.revealStart[n] - 1].dac;
        EXPECT_TRUE(std::equal(pagerPalette.begin(), pagerPalette.end(), before.begin())) << "page " << n + 1;
        for (int c = 112; c < 128; ++c) EXPECT_EQ(entry(before, c + 32), entry(before, c)) << "colour " << c;
        // Revealed: the text colours white, every other colour untouched.
        EXPECT_EQ(r.revealed[n], page) << "page " << n + 1;
        const Dac& after = r.shots[r.revealStart[n] + 30].dac;
        EXPECT_EQ(textColours(after), whiteColours());
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + kFirst * 3, pagerPalette.begin()));
        EXPECT_TRUE(std::equal(after.begin() + (kFirst + kCount) * 3, after.end(), pagerPalette.begin() + (kFirst + kCount) * 3));
    }
}

TEST(TextPager, GlyphsComeFromTheirCellsAndUnlistedCodesWithoutACellDrawNothing) {
    const PagerRun& r = pagerRun();
    ASSERT_FALSE(r.revealed.empty());
    const Screen& shown = r.revealed[0];
    struct Case {
        int line, column;
        int band, cell;  // -1: nothing drawn
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0},    {0, 1, 0, 25},  {0, 2, 0, 26},  {0, 3, 0, 27},  {0, 4, 0, 28},  {0, 5, 0, 29},
        {0, 6, 0, 30},   {0, 7, 0, 38},  {0, 8, 1, 0},   {0, 9, 0, 39},  {0, 10, 1, 1},  {0, 11, 1, 2},
        {0, 12, 1, 3},   {0, 13, 1, 5},  {0, 14, 1, 4},  {1, 0, 1, 6},   {1, 1, 0, 0},   {1, 2, 0, 25},
        {1, 3, -1, -1},  // '@'
        {1, 4, -1, -1},  // '`'
        {1, 5, -1, -1},  // 0
        {1, 6, 0, 2},    // '#': not listed, low five bits 3
        {1, 7, 0, 0},    // 0xE1: low five bits 1
        {1, 8, -1, -1},  {1, 9, -1, -1}, {1, 10, 0, 12}, {1, 11, -1, -1},
        {22, 14, 0, 25},  // the last cell of the page
    };
    for (const Case& c : cases) {
        int left = 13 + 8 * c.column, top = 8 + 8 * c.line;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 8; ++col) {
                size_t at = size_t((top + row) * 320 + left + col);
                bool ink = c.cell >= 0 && r.strip[size_t(2240 * c.band + 8 * c.cell + row * 320 + col)] != 0;
                ASSERT_EQ(shown[at], uint8_t(r.picture[at] + (ink ? 32 : 0)))
                    << "line " << c.line << " column " << c.column << " pixel " << col << "," << row;
            }
    }
    // Outside the text area the panel and the figure are untouched.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (x < 13 || x >= 133 || y < 8 || y >= 191) {
                ASSERT_EQ(shown[size_t(y * 320 + x)], r.picture[size_t(y * 320 + x)]) << x << "," << y;
            }
}

TEST(TextPager, TakesEnterSpaceAndEscOnlyAtTheSampledRetraces) {
    const PagerRun& r = pagerRun();
    ASSERT_EQ(r.hideStart.size(), kShownFor.size());
    for (size_t n = 0; n < kShownFor.size(); ++n)
        EXPECT_EQ(int(r.hideStart[n] - r.revealStart[n]), kShownFor[n]) << "page " << n + 1;
    // The hide takes 65 frames and the next reveal follows at once.
    for (size_t n = 0; n + 1 < r.revealStart.size(); ++n)
        EXPECT_EQ(r.revealStart[n + 1] - r.hideStart[n], 65u) << "after page " << n + 1;
}

TEST(TextPager, AfterTheNinthPageComesTheFirstAgain) {
    const PagerRun& r = pagerRun();
    ASSERT_EQ(r.revealed.size(), 10u);
    EXPECT_EQ(r.revealed[9], r.revealed[0]);
    for (size_t n = 1; n < 9; ++n) EXPECT_NE(r.revealed[n], r.revealed[0]) << "page " << n + 1;
}

TEST(TextPager, EscHidesTheTextThenTheCurtainClosesAndItsWhiteFades) {
    const PagerRun& r = pagerRun();
    ASSERT_EQ(r.hideStart.size(), 10u);
    const size_t curtain = r.hideStart.back() + 65;
    // The screen the curtain closes over: the last page, hidden.
    const Screen& under = r.screens.at(curtain - 1);
    EXPECT_EQ(under, expectedPage(r.picture, r.strip, fixturePages()[0]));
    for (int k = 0; k < 100; ++k) {
        const Screen& s = r.screens.at(curtain + size_t(k));
        for (int y = 0; y < 200; ++y) {
            bool closed = y <= k || y >= 199 - k;
            for (int x = 0; x < 320; ++x) {
                size_t at = size_t(y * 320 + x);
                ASSERT_EQ(s[at], closed ? 0 : under[at]) << "curtain frame " << k << " row " << y;
            }
        }
    }
    // Colour 0 is white until the fade lowers it by one a frame. Level 1 is
    // the last one written, and the scroller's mode set follows it in the same
    // frame, so the frame after level 2 is already the scroller's black.
    for (int k = 0; k < 100; ++k) EXPECT_EQ(entry(r.shots[curtain + size_t(k)].dac, 0), (std::array<uint8_t, 3>{63, 63, 63}));
    for (int v = 63; v >= 2; --v) {
        size_t at = curtain + 100 + size_t(63 - v);
        uint8_t level = uint8_t(v);
        ASSERT_EQ(entry(r.shots[at].dac, 0), (std::array<uint8_t, 3>{level, level, level})) << "fade frame " << 63 - v;
    }
    EXPECT_EQ(entry(r.shots[curtain + 162].dac, 0), entry(r.scrollerPalette, 0));
    // At the DAC ports: 63 uploads of the one entry, 63 down to 1, and no 0.
    std::vector<int> singleEntryLevels;
    for (const Upload& u : r.uploads)
        if (u.time > r.shots[curtain].time && u.first == 0 && u.bytes.size() == 3 && u.bytes[0] == u.bytes[1] && u.bytes[1] == u.bytes[2])
            singleEntryLevels.push_back(u.bytes[0]);
    std::vector<int> expected;
    for (int v = 63; v >= 1; --v) expected.push_back(v);
    EXPECT_EQ(singleEntryLevels, expected);
    EXPECT_EQ(r.result.end, machine::RunEnd::Kind::Exited);
    EXPECT_EQ(r.result.exitCode, 0);
}

}  // namespace
