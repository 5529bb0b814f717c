// What the scenes rely on in the assets built into the program, checked over
// the bytes the program actually carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "scenes/glyphs.h"

namespace {

namespace a = kestel::assets;
using Bytes = std::span<const uint8_t>;

// Entry 48, for example, is bytes 144 to 146. The index is not checked against the palette's size.
std::array<int, 3> entry(Bytes pal, int i) { return {pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]}; }

// Counts the colours in a rectangle whose corners are both included; width is the length of a
// whole picture row, not of the rectangle.
int commonest(Bytes pic, int width, int x0, int y0, int x1, int y1) {
    std::array<int, 256> count{};
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) ++count[pic[size_t(y) * width + x]];
    // On a tie the lowest colour number wins, as max_element returns the first maximum.
    return int(std::max_element(count.begin(), count.end()) - count.begin());
}

// Holds the accessor rather than its bytes, so the asset is fetched when the test runs, not when
// the cases are registered.
struct SizeCase {
    const char* name;
    Bytes (*bytes)();
    size_t size;
};

class AssetSize : public ::testing::TestWithParam<SizeCase> {};

// An asset that is too long fails as well as one that is too short.
TEST_P(AssetSize, IsExactlyTheSizeTheScenesRead) { EXPECT_EQ(GetParam().bytes().size(), GetParam().size); }

// Pictures are 320 * 200 and palettes 256 * 3. The strip is two bands of 7 rows of 320, the pager
// text 9 pages of 23 lines of 15 characters, and the logo 198 * 75. The scroller text has no fixed
// size and is checked by its end mark instead.
INSTANTIATE_TEST_SUITE_P(Assets, AssetSize,
                         ::testing::Values(SizeCase{"openingPicture", a::openingPicture, 64000},
                                           SizeCase{"openingPalette", a::openingPalette, 768},
                                           SizeCase{"pagerPicture", a::pagerPicture, 64000},
                                           SizeCase{"pagerPalette", a::pagerPalette, 768},
                                           SizeCase{"fontStrip", a::fontStrip, 4480},
                                           SizeCase{"pagerText", a::pagerText, 3105},
                                           SizeCase{"scrollerLogo", a::scrollerLogo, 14850},
                                           SizeCase{"scrollerPalette", a::scrollerPalette, 768}),
                         [](const auto& info) { return std::string(info.param.name); });

// The components are DAC values, 0 to 63, so full white is 63 and not 255.
struct EntryCase {
    const char* name;
    Bytes (*palette)();
    int index;
    std::array<int, 3> rgb;
};

class PaletteEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(PaletteEntry, HoldsTheColourItsSceneDependsOn) {
    const EntryCase& c = GetParam();
    EXPECT_EQ(entry(c.palette(), c.index), c.rgb);
}

// Pictures store only colour numbers. The tests below that look for 255, 224 or 48 as a background
// say nothing of its colour without these entries.
INSTANTIATE_TEST_SUITE_P(
    Assets, PaletteEntry,
    ::testing::Values(EntryCase{"OpeningBackgroundWhite", a::openingPalette, 255, {63, 63, 63}},
                      EntryCase{"PagerCurtainWhite", a::pagerPalette, 0, {63, 63, 63}},
                      EntryCase{"PagerFillBlack", a::pagerPalette, 224, {0, 0, 0}},
                      EntryCase{"PagerBorderBlack", a::pagerPalette, 255, {0, 0, 0}},
                      EntryCase{"ScrollerEmptyBlack", a::scrollerPalette, 0, {0, 0, 0}},
                      EntryCase{"ScrollerTextGrey", a::scrollerPalette, 1, {45, 45, 45}},
                      EntryCase{"ScrollerShadowBlack", a::scrollerPalette, 2, {0, 0, 0}},
                      EntryCase{"ScrollerLogoBackgroundBlack", a::scrollerPalette, 48, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The VGA DAC takes six bits for each component. The largest byte of a palette bounds all the
// others.
TEST(Palettes, EveryComponentFitsTheDac) {
    for (Bytes pal : {a::openingPalette(), a::pagerPalette(), a::scrollerPalette()})
        EXPECT_LE(*std::max_element(pal.begin(), pal.end()), 63);
}

// The two ranges lie 32 apart: entry 150 must equal entry 118. While they match, a pixel raised by
// 32 looks the same as before.
TEST(PagerPalette, HiddenTextColoursEqualThePanelColoursBelowThem) {
    Bytes pal = a::pagerPalette();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(entry(pal, 144 + i), entry(pal, 112 + i)) << "entry " << 144 + i;
}

// The area is 120 pixels wide, 15 cells of 8, and 183 rows high, which is 22 * 8 + 7: 23 lines
// with no gap below the last.
TEST(PagerPicture, TextAreaUsesOnlyThePanelColours) {
    Bytes pic = a::pagerPicture();
    std::set<int> used;
    for (int y = 8; y <= 190; ++y)
        for (int x = 13; x <= 132; ++x) used.insert(pic[y * 320 + x]);
    // The set is sorted, so its first and last members bound every colour in it.
    EXPECT_GE(*used.begin(), 112);
    EXPECT_LE(*used.rbegin(), 127);
    // A texture, not a flat fill: white text must read against it, but it
    // should still be a panel with some life.
    EXPECT_GE(used.size(), 4u);
}

// Covers the whole picture, not just the text area. ASSERT stops at the first bad pixel instead of
// printing thousands.
TEST(PagerPicture, NoPixelTakesATextColourThatTheRevealBrightens) {
    Bytes pic = a::pagerPicture();
    for (size_t i = 0; i < pic.size(); ++i)
        ASSERT_FALSE(pic[i] >= 143 && pic[i] <= 159) << "pixel (" << i % 320 << ", " << i / 320 << ")";
}

TEST(PagerPicture, PanelUnderTheTextIsDarkEnoughForWhiteText) {
    // The brightest panel colour stays well below half the DAC range.
    Bytes pal = a::pagerPalette();
    // Each component is held to the limit by itself, so a strong single colour fails too.
    for (int i = 112; i < 128; ++i)
        for (int v : entry(pal, i)) EXPECT_LT(v, 24) << "entry " << i;
}

// The region starts at column 140, to the right of the text area, which ends at 132.
TEST(PagerPicture, FigureStandsOnTheFillColourWithAPlainTopRow) {
    Bytes pic = a::pagerPicture();
    EXPECT_EQ(commonest(pic, 320, 140, 0, 319, 199), 224);
    for (int x = 140; x < 320; ++x) EXPECT_EQ(pic[x], 224) << "column " << x;
    // There is a figure: a good part of the region is not background.
    size_t figure = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 140; x < 320; ++x) figure += pic[y * 320 + x] != 224;
    // The region has 180 * 200 = 36000 pixels, and more than an eighth of them, 4500, must belong
    // to the figure.
    EXPECT_GT(figure, 180u * 200 / 8);
}

// The commonest colour alone could hide a picture that touches the edges, so the corners and the
// left column are checked too.
TEST(OpeningPicture, StandsOnTheWhiteBackgroundColour) {
    Bytes pic = a::openingPicture();
    EXPECT_EQ(commonest(pic, 320, 0, 0, 319, 199), 255);
    for (size_t corner : {size_t(0), size_t(319), size_t(199 * 320), size_t(64000 - 1)}) EXPECT_EQ(pic[corner], 255);
    // The wipe streaks rows in their leftmost colour: the left edge is plain
    // background, so the first frame shows a clean white screen.
    for (int y = 0; y < 200; ++y) EXPECT_EQ(pic[y * 320], 255) << "row " << y;
}

// Colours 0, 1 and 2 are the scroller's empty, text and shadow entries, so the logo must keep off
// them.
TEST(ScrollerLogo, UsesOnlyItsOwnColoursOnBlackAndHasItsHighlights) {
    Bytes logo = a::scrollerLogo();
    std::set<int> used(logo.begin(), logo.end());
    for (int c : used) EXPECT_TRUE((c >= 8 && c <= 79) || c == 175 || c == 223 || c == 255) << "colour " << c;
    EXPECT_EQ(commonest(logo, 198, 0, 0, 197, 74), 48);
    // The check above merely allows the highlights; this one requires each to appear.
    for (int c : {175, 223, 255}) EXPECT_TRUE(used.count(c)) << "highlight " << c << " unused";
    EXPECT_GT(used.size(), 30u);  // a shaded metal, not a flat stamp
}

// --- glyphs ------------------------------------------------------------------

std::vector<uint8_t> cell(int band, int k) {
    // Copies one cell out of the 320-wide strip into 56 packed bytes, so the pixel at column x,
    // row y is c[y * 8 + x]. A band is 7 rows of 320, hence 2240 bytes; band 1, cell 2 starts at
    // 2256.
    std::vector<uint8_t> c;
    Bytes f = a::fontStrip();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x) c.push_back(f[2240 * band + 320 * y + 8 * k + x]);
    return c;
}

// With values of 0 and 1 alone, adding up a row counts its drawn pixels, as the shape test below
// does.
TEST(FontStrip, PixelsAreBackgroundOrGlyph) {
    Bytes f = a::fontStrip();
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](uint8_t v) { return v <= 1; }));
}

// Unused cells are included: 40 cells of 8 fill the row of 320.
TEST(FontStrip, EveryCellLeavesColumnSevenEmptyForTheShadow) {
    for (int band = 0; band < 2; ++band)
        for (int k = 0; k < 40; ++k) {
            auto c = cell(band, k);
            for (int y = 0; y < 7; ++y) EXPECT_EQ(c[y * 8 + 7], 0) << "band " << band << " cell " << k << " row " << y;
        }
}

// The set merges equal cells, so a glyph drawn twice by mistake leaves fewer than 47.
TEST(FontStrip, HoldsFortySevenDistinctGlyphsAndNothingElse) {
    std::set<std::vector<uint8_t>> glyphs;
    for (int band = 0; band < 2; ++band)
        for (int k = 0; k < 40; ++k) {
            auto c = cell(band, k);
            // Band 0 is full and band 1 has seven glyphs, 40 + 7 = 47. The rest must be blank.
            bool used = band == 0 || k < 7;
            bool empty = std::all_of(c.begin(), c.end(), [](uint8_t v) { return v == 0; });
            EXPECT_EQ(empty, !used) << "band " << band << " cell " << k;
            if (used) glyphs.insert(c);
        }
    EXPECT_EQ(glyphs.size(), 47u);
}

struct GlyphCase {
    char c;
    int band, cellIndex;
};

class GlyphPlace : public ::testing::TestWithParam<GlyphCase> {};

// The strip's layout, through the program's own character table: each
// character lands on the glyph drawn for it, which the table's neighbours
// would not share.
TEST_P(GlyphPlace, TheProgramsTableFindsTheCellLaidOutForTheCharacter) {
    // The table gives the offset of a cell's top left pixel in the strip: '0' in cell 39 is at
    // 312, and '-' at the start of band 1 is at 2240.
    const GlyphCase& g = GetParam();
    EXPECT_EQ(kestel::glyphCell(uint8_t(g.c)), 2240 * g.band + 8 * g.cellIndex);
}

// 'A' in cell 0 and 'z' in cell 25 show that capitals and small letters share one alphabet. The
// digits run from 1 to 9 with 0 last, so an offset taken straight from the digit's value would
// miss.
INSTANTIATE_TEST_SUITE_P(Layout, GlyphPlace,
                         ::testing::Values(GlyphCase{'A', 0, 0}, GlyphCase{'z', 0, 25}, GlyphCase{'!', 0, 26},
                                           GlyphCase{'?', 0, 27}, GlyphCase{'.', 0, 28}, GlyphCase{',', 0, 29},
                                           GlyphCase{'1', 0, 30}, GlyphCase{'9', 0, 38}, GlyphCase{'0', 0, 39},
                                           GlyphCase{'-', 1, 0}, GlyphCase{'/', 1, 1}, GlyphCase{'(', 1, 2},
                                           GlyphCase{')', 1, 3}, GlyphCase{';', 1, 4}, GlyphCase{':', 1, 5},
                                           GlyphCase{'\'', 1, 6}));

TEST(FontStrip, ShapesFollowTheCharacters) {
    // A few tell-tale pixels: the dot sits low, the apostrophe high, the
    // hyphen in the middle row alone, and the I is symmetric.
    auto rows = [](int band, int k) {
        // Gives the number of drawn pixels in each of the cell's seven rows.
        auto c = cell(band, k);
        std::vector<int> r(7, 0);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 8; ++x) r[y] += c[y * 8 + x];
        return r;
    };
    auto dot = rows(0, 28), apostrophe = rows(1, 6), hyphen = rows(1, 0);
    EXPECT_EQ(dot[0] + dot[1] + dot[2] + dot[3], 0);
    EXPECT_EQ(apostrophe[4] + apostrophe[5] + apostrophe[6], 0);
    // Compares two truths, so it fails both for a missing middle row and for a stray pixel
    // elsewhere.
    for (int y = 0; y < 7; ++y) EXPECT_EQ(hyphen[y] != 0, y == 3) << "row " << y;
    // Cell 8 is the I, counting from A as 0. Columns 0 to 5 are mirrored, pairing 0 with 5, 1 with
    // 4 and 2 with 3.
    auto i = cell(0, 8);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(i[y * 8 + x], i[y * 8 + 5 - x]);
}

// --- texts -------------------------------------------------------------------

std::string pagerLine(int page, int line) {
    Bytes t = a::pagerText();
    return std::string(t.begin() + page * 345 + line * 15, t.begin() + page * 345 + line * 15 + 15);
}

// Capitals are refused here, though the scroller's text may hold them.
TEST(PagerText, HoldsOnlyTheCharactersThePagerDraws) {
    for (uint8_t c : a::pagerText())
        EXPECT_TRUE(c == ' ' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("',-./:", c))
            << "code " << int(c);
}

// The hint is each page's last line, 22. The eighth page must end differently; the ninth has a
// test of its own.
TEST(PagerText, FirstSevenPagesEndWithTheSameHint) {
    std::string hint = pagerLine(0, 22);
    EXPECT_NE(hint.find("space"), std::string::npos) << hint;
    for (int page = 1; page < 7; ++page) EXPECT_EQ(pagerLine(page, 22), hint) << "page " << page + 1;
    EXPECT_NE(pagerLine(7, 22), hint);
}

// Lines count from 0. The comparison fails if either line is blank and also if any other line is
// not.
TEST(PagerText, NinthPageHoldsOnlyItsLinesThreeAndFour) {
    const std::string blank(15, ' ');
    for (int l = 0; l < 23; ++l) EXPECT_EQ(pagerLine(8, l) != blank, l == 3 || l == 4) << "line " << l;
}

TEST(PagerText, EveryPageHasSomethingToSay) {
    const std::string blank(15, ' ');
    for (int page = 0; page < 8; ++page) {
        int lines = 0;
        for (int l = 0; l < 22; ++l) lines += pagerLine(page, l) != blank;
        EXPECT_GE(lines, 8) << "page " << page + 1;
    }
}

// The announcement, read as running text: lines trimmed and joined.
std::string pagerProse() {
    std::string prose;
    for (int page = 0; page < 9; ++page)
        for (int l = 0; l < 23; ++l) {
            std::string s = pagerLine(page, l);
            size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
            // A blank line must be skipped before the substr call, which throws when the start is
            // npos.
            if (b == std::string::npos) continue;
            std::string w = s.substr(b, e - b + 1);
            // A line that ends in a slash is joined without a space, so a path broken after
            // "tools/" can still be found whole. Other lines get one space between them.
            prose += (!prose.empty() && prose.back() == '/' ? "" : " ") + w;
        }
    return prose;
}

TEST(PagerText, AnnouncesWhatTheBriefAsks) {
    // Joining the lines first lets a topic match even where it wraps. The topics are in small
    // letters because the pager text has no capitals.
    std::string prose = pagerProse();
    for (const char* topic : {"kestel2", "emulated pc/at", "vga", "gf1", "1000 hz", "interrupt", "tools/append-module",
                              "the kestel2 developers"})
        EXPECT_NE(prose.find(topic), std::string::npos) << topic;
}

struct ScrollerLine {
    std::string text;
    // The number of spaces before the first other character, or npos for a line with none.
    size_t lead;
};

std::vector<ScrollerLine> scrollerLines() {
    Bytes t = a::scrollerText();
    std::vector<ScrollerLine> lines;
    std::string cur;
    // Stops before the last byte, the end mark. Writing i + 1 < size() avoids the wrap that size()
    // - 1 would have on an empty text.
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] == 0) {
            size_t lead = cur.find_first_not_of(' ');
            lines.push_back({cur, lead});
            cur.clear();
        } else {
            cur += char(t[i]);
        }
    }
    // A line is stored only when its zero is met, so leftover characters mean that the last line
    // was never ended.
    EXPECT_TRUE(cur.empty()) << "characters after the last line's end: " << cur;
    return lines;
}

TEST(ScrollerText, EndsWithTheEndMarkAfterTheLastLine) {
    Bytes t = a::scrollerText();
    // The checks below read the last two bytes, so a shorter text must stop the test here.
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t.back(), '@');
    EXPECT_EQ(t[t.size() - 2], 0);
    EXPECT_EQ(std::count(t.begin(), t.end(), '@'), 1);
}

TEST(ScrollerText, HoldsAboutAHundredLinesOfTheAllowedCharacters) {
    auto lines = scrollerLines();
    EXPECT_GE(lines.size(), 90u);
    EXPECT_LE(lines.size(), 115u);
    // The cast matters: isalnum is undefined for negative values, which a plain char may hold.
    for (const auto& l : lines)
        for (char c : l.text)
            EXPECT_TRUE(c == ' ' || std::isalnum(uint8_t(c)) || std::strchr("!'(),-./:", c)) << "'" << c << "' in " << l.text;
}

TEST(ScrollerText, LinesAreCentredOnColumnTwentyAndNoneLongerThan37) {
    for (const auto& l : scrollerLines()) {
        // The length includes the leading spaces, so the widest centred line shows 34 characters:
        // 3 + 34 = 37 and 2 * 3 + 34 = 40.
        EXPECT_LE(l.text.size(), 37u) << l.text;
        if (l.lead == std::string::npos) {
            // A blank line is exactly 20 spaces, not an empty string.
            EXPECT_EQ(l.text, std::string(20, ' '));
            continue;
        }
        size_t len = l.text.size() - l.lead;
        // Trailing spaces would count in len and shift the computed centre.
        EXPECT_NE(l.text.back(), ' ') << l.text;
        // Centre at lead + len / 2, within half a character of column 20.
        EXPECT_GE(2 * l.lead + len, 40u) << l.text;
        // Doubling the centre avoids halves. Even lengths must give 40 and odd ones 41, so each
        // length has one right lead: 18 for both 4 and 5 characters.
        EXPECT_LE(2 * l.lead + len, 41u) << l.text;
    }
}

TEST(Texts, EveryCharacterShownHasAGlyphInTheStrip) {
    Bytes f = a::fontStrip();
    // Tests the table and the strip together: a character fails if it has no cell or if its cell
    // is blank. The kNoGlyph test must come first, as that value is not an offset.
    auto drawn = [&](uint8_t c) {
        uint16_t at = kestel::glyphCell(c);
        if (at == kestel::kNoGlyph) return false;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 8; ++x)
                if (f[at + 320 * y + x]) return true;
        return false;
    };
    for (Bytes text : {a::pagerText(), a::scrollerText()})
        for (uint8_t c : text)
            if (c != ' ' && c != 0 && c != '@') {
                // Spaces, line ends and the end mark are skipped, since they need no glyph.
                EXPECT_TRUE(drawn(c)) << "code " << int(c);
            }
}

// The tolerance of 1 accepts rounding either way: entry 64 works out at 140.7, so 140 and 141 both
// pass. Equal neighbours are allowed, a fall is not.
TEST(RiseTable, ClimbsFromZeroTo199AlongAQuarterSine) {
    const auto& r = a::riseTable;
    EXPECT_EQ(r.front(), 0);
    EXPECT_TRUE(std::is_sorted(r.begin(), r.end()));
    for (size_t i = 0; i < r.size(); ++i)
        EXPECT_NEAR(r[i], 199 * std::sin(std::numbers::pi / 2 * double(i) / 128), 1.0) << "entry " << i;
    // Tighter than the curve: the formula gives about 198.5 at entry 122, yet the last six entries
    // must already be at the full 199.
    for (size_t i = 122; i < 128; ++i) EXPECT_EQ(r[i], 199);
}

}  // namespace
