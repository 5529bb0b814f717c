// The pictures in docs/ are what the current build makes: the README shows
// them as the presentation looks, so one that no longer matches fails here
// until scripts/docs-pictures.sh is run and its pictures committed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "tests/support/png_pixels.h"

namespace {

namespace fs = std::filesystem;

// The browser page's screenshots (page-*.png) come from a run at real time in
// Chromium, where the frame on the screen follows the wall clock: they are
// made again with `scripts/docs-pictures.sh --page` but cannot be pinned. So
// do DOSBox's (dosbox-*.png), taken by the DOSBox tests (tests/dos).
bool fromTheWallClock(const std::string& name) { return name.rfind("page-", 0) == 0 || name.rfind("dosbox-", 0) == 0; }

std::set<std::string> pictures(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".png" && !fromTheWallClock(e.path().filename().string()))
            names.insert(e.path().filename().string());
    return names;
}

TEST(DocsPictures, AreWhatTheBuildMakes) {
    fs::path made = fs::path(K2_BINARY_DIR) / "tests" / "docs-pictures";
    fs::remove_all(made);
    std::string command = "'" K2_SOURCE_DIR "/scripts/docs-pictures.sh' '" + made.string() + "' '" K2_BINARY_DIR "' >/dev/null";
    int rc = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << command;
    const fs::path docs = fs::path(K2_SOURCE_DIR) / "docs";
    std::set<std::string> committed = pictures(docs), fresh = pictures(made);
    EXPECT_EQ(committed, fresh) << "docs/ holds pictures that scripts/docs-pictures.sh does not make, or lacks some";
    std::string differing;
    for (const std::string& name : fresh) {
        if (!committed.count(name)) continue;
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        std::string a = k2test::pngPixels((docs / name).string(), w1, h1);
        std::string b = k2test::pngPixels((made / name).string(), w2, h2);
        ASSERT_FALSE(b.empty()) << name;
        if (a != b || w1 != w2 || h1 != h2) differing += " " + name;
    }
    EXPECT_TRUE(differing.empty()) << "these pictures in docs/ differ from what the build makes:" << differing
                                   << "\nIf the change is meant, run scripts/docs-pictures.sh and commit the pictures.";
}

}  // namespace
