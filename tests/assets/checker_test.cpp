// The build's asset checker: it passes the committed set and names the
// property a broken copy breaks, and make-assets --check stops with status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tools/make-assets/assets.h"
#include "tools/make-assets/rules.h"

namespace {

namespace fs = std::filesystem;
using makeassets::AssetSet;

// The macro is set by the build, so the path does not depend on the working directory. Tests only
// read from here: every change is made to a copy in memory or in the build directory.
const std::string kAssets = std::string(K2_SOURCE_DIR) + "/assets";

// Reads the files anew on each call and returns the set by value, so a test may alter its copy
// without touching another's. EXPECT rather than ASSERT is needed because the function returns a
// value; after a failed read the caller still runs, on whatever was loaded.
AssetSet committed() {
    AssetSet s;
    std::string error;
    EXPECT_TRUE(makeassets::readAssets(kAssets, s, error)) << error;
    return s;
}

// Each problem becomes a failure of its own, so one run lists them all.
TEST(AssetChecker, PassesTheCommittedAssets) {
    auto problems = makeassets::checkAssets(committed());
    for (auto& p : problems) ADD_FAILURE() << p;
}

// One way to spoil a good set. The name becomes part of the test's name, so it must be unique and
// hold no spaces or punctuation.
struct Breakage {
    const char* name;
    std::function<void(AssetSet&)> breakIt;
    const char* expected;  // a piece of the one message it must give
};

class AssetCheckerRejects : public ::testing::TestWithParam<Breakage> {};

// A breakage must trip one rule and no other. The count is asserted first because the next line
// indexes problems[0], which an empty list does not have.
TEST_P(AssetCheckerRejects, TheBrokenCopyWithAMessageNamingTheProperty) {
    AssetSet s = committed();
    GetParam().breakIt(s);
    auto problems = makeassets::checkAssets(s);
    ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "no problem found" : problems[0]);
    EXPECT_NE(problems[0].find(GetParam().expected), std::string::npos) << problems[0];
}

// An entry is three bytes, so entry 255 fills bytes 765 to 767. Nothing checks the index or limits
// the components to 63.
void setEntry(makeassets::Bytes& pal, int i, uint8_t r, uint8_t g, uint8_t b) {
    pal[i * 3] = r, pal[i * 3 + 1] = g, pal[i * 3 + 2] = b;
}

INSTANTIATE_TEST_SUITE_P(
    Breakages, AssetCheckerRejects,
    ::testing::Values(
        Breakage{"OpeningBackgroundNotWhite", [](AssetSet& s) { setEntry(s.openingPalette, 255, 63, 63, 62); },
                 "openingPalette: entry 255"},
        Breakage{"OpeningBackgroundOtherColour",
                 [](AssetSet& s) { std::replace(s.openingPicture.begin(), s.openingPicture.end(), uint8_t(255), uint8_t(7)); },
                 "openingPicture: its background"},
        Breakage{"PaletteComponentAbove63", [](AssetSet& s) { s.scrollerPalette[600] = 64; }, "component 64"},
        Breakage{"CurtainNotWhite", [](AssetSet& s) { setEntry(s.pagerPalette, 0, 0, 0, 0); }, "pagerPalette: entry 0"},
        Breakage{"FillNotBlack", [](AssetSet& s) { setEntry(s.pagerPalette, 224, 1, 0, 0); }, "entry 224"},
        Breakage{"HiddenTextColourDiffers", [](AssetSet& s) { s.pagerPalette[150 * 3] ^= 1; }, "entry 150"},
        Breakage{"TextAreaOutsideThePanelColours", [](AssetSet& s) { s.pagerPicture[100 * 320 + 60] = 111; },
                 "pixel (60, 100) of the text area"},
        Breakage{"PictureUsesARevealedColour", [](AssetSet& s) { s.pagerPicture[10 * 320 + 300] = 143; },
                 "colours 143..159"},
        Breakage{"FigureTopRowNotBackground", [](AssetSet& s) { s.pagerPicture[200] = 5; }, "top row of the figure"},
        Breakage{"PagerPictureShort", [](AssetSet& s) { s.pagerPicture.pop_back(); }, "63999 bytes"},
        Breakage{"GlyphInColumnSeven", [](AssetSet& s) { s.fontStrip[2240 + 320 * 3 + 8 * 2 + 7] = 1; },
                 "band 1 cell 2: column 7"},
        Breakage{"GlyphMissing",
                 [](AssetSet& s) {
                     // Clears all 56 pixels of the cell, since one left over would keep it from
                     // being empty.
                     for (int y = 0; y < 7; ++y)
                         for (int x = 0; x < 8; ++x) s.fontStrip[320 * y + 8 * 39 + x] = 0;
                 },
                 "band 0 cell 39 is empty"},
        Breakage{"UnusedCellDrawn", [](AssetSet& s) { s.fontStrip[2240 + 8 * 20 + 2] = 1; }, "band 1 cell 20 must be empty"},
        Breakage{"PagerTextShort", [](AssetSet& s) { s.pagerText.resize(3104); }, "3104 bytes"},
        Breakage{"PagerTextCapital", [](AssetSet& s) { s.pagerText[20] = 'Q'; }, "byte 20 is code 81"},
        Breakage{"HintDiffersOnPageFour", [](AssetSet& s) { s.pagerText[3 * 345 + 22 * 15 + 7] = 'x'; }, "page 4 ends with"},
        Breakage{"NinthPageLineTen", [](AssetSet& s) { s.pagerText[8 * 345 + 10 * 15 + 7] = 'x'; }, "page 9 line 10"},
        Breakage{"ScrollerWithoutEndMark", [](AssetSet& s) { s.scrollerText.pop_back(); }, "end mark"},
        Breakage{"ScrollerQuestionMark",
                 [](AssetSet& s) { *std::find_if(s.scrollerText.begin(), s.scrollerText.end(), ::islower) = '?'; },
                 "may not hold"},
        Breakage{"ScrollerLineTooLong",
                 [](AssetSet& s) {
                     // Centred, but running past column 37.
                     std::string l = "  " + std::string(36, 'x');
                     // The terminator goes in first and the characters then go before it, giving
                     // line, zero, old text. The line is 2 + 36 = 38 long, one too many, while 2 *
                     // 2 + 36 = 40 still counts as centred.
                     s.scrollerText.insert(s.scrollerText.begin(), 0);
                     s.scrollerText.insert(s.scrollerText.begin(), l.begin(), l.end());
                 },
                 "longer than 37"},
        Breakage{"ScrollerLineOffCentre",
                 [](AssetSet& s) {
                     // Short enough at six characters, but 2 * 2 + 4 = 8 is far from the 40 or 41
                     // of a centred line.
                     std::string l = "  left";
                     s.scrollerText.insert(s.scrollerText.begin(), 0);
                     s.scrollerText.insert(s.scrollerText.begin(), l.begin(), l.end());
                 },
                 "not centred"},
        Breakage{"LogoUsesTextColour", [](AssetSet& s) { s.scrollerLogo[5] = 1; }, "pixel (5, 0) is colour 1"},
        Breakage{"LogoBackgroundNotBlack", [](AssetSet& s) { setEntry(s.scrollerPalette, 48, 0, 0, 9); }, "entry 48"},
        Breakage{"LogoTooBrightForTheText",
                 [](AssetSet& s) {
                     // Picks a colour the logo really uses. Entry 48 is passed over because the
                     // background has its own rule and would give another message.
                     uint8_t e = *std::find_if(s.scrollerLogo.begin(), s.scrollerLogo.end(),
                                               [](uint8_t v) { return v >= 8 && v <= 79 && v != 48; });
                     // All three components stay below 64, so the range rule keeps quiet.
                     setEntry(s.scrollerPalette, e, 40, 36, 20);
                 },
                 "is too bright for the text to read on it"},
        Breakage{"ScrollerTextNotGrey", [](AssetSet& s) { setEntry(s.scrollerPalette, 1, 44, 45, 45); }, "entry 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both output streams go to a log that is truncated on each run, so the output holds this run's
// messages alone.
int runCheck(const fs::path& dir, std::string& output) {
    fs::path log = dir / "check.log";
    std::string command = std::string(K2_MAKE_ASSETS) + " --check " + dir.string() + " > " + log.string() + " 2>&1";
    int status = std::system(command.c_str());
    std::ifstream in(log);
    output.assign(std::istreambuf_iterator<char>(in), {});
    // The status from system() is a wait status, not the exit code. A checker that died by a
    // signal gives -1, which matches neither expected result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MakeAssetsCheck, StopsWithStatusOneAndNamesTheBrokenFile) {
    // Clears what an earlier run left behind if an ASSERT ended it before the cleanup at the
    // bottom.
    fs::path dir = fs::path(K2_BINARY_DIR) / "tests" / "asset-check";
    fs::remove_all(dir);
    fs::create_directories(dir);
    AssetSet s = committed();
    std::string error, output;
    ASSERT_TRUE(makeassets::writeAssets(dir.string(), s, error)) << error;
    // The untouched set must pass first, or the failures below would prove nothing.
    EXPECT_EQ(runCheck(dir, output), 0) << output;
    // Changes the green of entry 118, the panel colour that entry 150 must equal, so the message
    // names 150.
    s.pagerPalette[118 * 3 + 1] ^= 2;
    ASSERT_TRUE(makeassets::writeAssets(dir.string(), s, error)) << error;
    EXPECT_EQ(runCheck(dir, output), 1);
    EXPECT_NE(output.find("pager.pal (pagerPalette): entry 150"), std::string::npos) << output;
    // The palette is still broken here, so status 1 alone would not show that the lost file was
    // noticed; the message does.
    fs::remove(dir / "opening.pal");
    EXPECT_EQ(runCheck(dir, output), 1);
    EXPECT_NE(output.find("opening.pal: cannot open"), std::string::npos) << output;
    fs::remove_all(dir);
}

}  // namespace
