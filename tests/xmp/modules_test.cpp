// The real modules of three Debian packages, played by this player and by
// libxmp, compared tick by tick.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/xmp/compare.h"

namespace {

// The package serves the failure message alone, to say what to install when the path is missing.
struct RealModule {
    const char* package;
    const char* path;
};

const RealModule kModules[] = {
    {"circuslinux-data", "/usr/share/games/circuslinux/data/music/finally.mod"},
    {"circuslinux-data", "/usr/share/games/circuslinux/data/music/hiscore.mod"},
    {"circuslinux-data", "/usr/share/games/circuslinux/data/music/hiscreen.mod"},
    {"circuslinux-data", "/usr/share/games/circuslinux/data/music/kaupunki.mod"},
    {"circuslinux-data", "/usr/share/games/circuslinux/data/music/klovninarki.mod"},
    {"bugsquish", "/usr/share/games/bugsquish/music/adventures.mod"},
    {"bugsquish", "/usr/share/games/bugsquish/music/corpses.mod"},
    {"freedroid-data", "/usr/share/games/freedroid/sound/AnarchyMenu1.mod"},
    {"freedroid-data", "/usr/share/games/freedroid/sound/The_Last_V8.mod"},
    {"freedroid-data", "/usr/share/games/freedroid/sound/android-commando_hiscore.mod"},
    {"freedroid-data", "/usr/share/games/freedroid/sound/dreamfish-green_beret.mod"},
    {"freedroid-data", "/usr/share/games/freedroid/sound/dreamfish-sanxion.mod"},
    {"freedroid-data", "/usr/share/games/freedroid/sound/dreamfish-uridium2_loader.mod"},
    {"freedroid-data", "/usr/share/games/freedroid/sound/kollaps-tron.mod"},
    {"freedroid-data", "/usr/share/games/freedroid/sound/starpaws.mod"},
};

// Unlike the fixtures, these cases have no list of allowed rules: any rule compare knows may
// account for a difference.
class RealModules : public testing::TestWithParam<RealModule> {};

TEST_P(RealModules, AgreeWithLibxmpTickByTick) {
    const RealModule& rm = GetParam();
    std::ifstream in(rm.path, std::ios::binary);
    // A missing module is a failure and not a skip, so an incomplete installation cannot pass as
    // agreement.
    ASSERT_TRUE(in) << rm.path << " is missing: install Debian's " << rm.package << " (scripts/setup.sh test does)";
    // The bytes are read here for the comparison's own parser; both players open the file by its
    // path.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    xmpcmp::Module m;
    std::string error;
    ASSERT_TRUE(m.parse(bytes, error)) << error;
    std::vector<xmpcmp::Frame> ours, theirs;
    ASSERT_TRUE(xmpcmp::traceFrames(rm.path, ours, error)) << error;
    ASSERT_TRUE(xmpcmp::libxmpFrames(rm.path, theirs, error)) << error;
    xmpcmp::Result r = xmpcmp::compare(m, ours, theirs);
    std::string summary = r.summary();
    // Printed on success too, since the share of allowed differences is of interest even when none
    // is unexplained.
    std::printf("%s: %s", rm.path, summary.c_str());
    RecordProperty("agreement", summary);
    EXPECT_EQ(r.unexplainedCount, 0u) << summary;
    // Two empty traces would have no unexplained difference either.
    EXPECT_GT(r.compared, 0u);
}

// GoogleTest takes no hyphens or dots in a test name, so the file name loses its extension and
// everything but letters and digits: dreamfish-green_beret.mod becomes dreamfishgreenberet. Two
// modules that shrink to the same name would clash.
INSTANTIATE_TEST_SUITE_P(Debian, RealModules, testing::ValuesIn(kModules), [](const auto& info) {
    std::string name = info.param.path;
    name = name.substr(name.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    std::string out;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c))) out.push_back(c);
    return out;
});

}  // namespace
