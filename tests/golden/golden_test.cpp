// The outputs that must not change by one bit unless a commit says why: the
// unattended run's sound, console and a set of its frames, and modrender's
// sound and trace for the project's module and for real modules.
//
// A failure lists every line that differs from expected.txt beside it. When
// the change is meant, K2_GOLDEN_UPDATE=1 rewrites the file with the new
// values; the commit that carries it says why they changed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/fnv.h"
#include "tests/support/png_pixels.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path freshDir(const std::string& name) {
    fs::path dir = fs::path(K2_BINARY_DIR) / "tests" / "golden" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

int sh(const std::string& command) {
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

using Values = std::map<std::string, std::string>;

Values readExpected() {
    Values v;
    std::ifstream in(K2_GOLDEN_FILE);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string key, value;
        fields >> key >> value;
        v[key] = value;
    }
    return v;
}

// Compares the values a test measured with the pinned ones for the keys that
// start with `prefix`; under K2_GOLDEN_UPDATE=1 writes them instead.
void check(const std::string& prefix, const Values& measured) {
    Values expected = readExpected();
    if (const char* u = std::getenv("K2_GOLDEN_UPDATE"); u && std::string(u) == "1") {
        for (auto it = expected.begin(); it != expected.end();)
            it = it->first.rfind(prefix, 0) == 0 ? expected.erase(it) : std::next(it);
        for (const auto& [k, v] : measured) expected[k] = v;
        std::string old = slurp(K2_GOLDEN_FILE);
        std::ofstream out(K2_GOLDEN_FILE, std::ios::trunc);
        // The comment lines at the top stay.
        std::istringstream lines(old);
        for (std::string line; std::getline(lines, line) && !line.empty() && line[0] == '#';) out << line << "\n";
        for (const auto& [k, v] : expected) out << k << " " << v << "\n";
        GTEST_SKIP() << "rewrote the values of " << prefix << "* in " << K2_GOLDEN_FILE;
    }
    std::string report;
    for (const auto& [k, v] : measured) {
        auto it = expected.find(k);
        if (it == expected.end()) report += "  new:     " + k + " " + v + "\n";
        else if (it->second != v) report += "  changed: " + k + " " + v + " (pinned " + it->second + ")\n";
    }
    for (const auto& [k, v] : expected)
        if (k.rfind(prefix, 0) == 0 && !measured.count(k)) report += "  missing: " + k + "\n";
    EXPECT_TRUE(report.empty()) << "outputs differ from " << K2_GOLDEN_FILE << ":\n"
                                << report
                                << "If the change is meant, run this test with K2_GOLDEN_UPDATE=1 and say why in "
                                   "the commit.";
}

}  // namespace

TEST(Golden, TheUnattendedRunSoundsShowsAndPrintsAsPinned) {
    fs::path dir = freshDir("autoplay");
    int status = sh("cd '" + dir.string() + "' && '" K2_KESTEL2 "' --headless --autoplay --wav run.wav --png frames "
                    "--png-every 175 >console.txt 2>stderr.txt");
    ASSERT_EQ(status, 0) << slurp(dir / "stderr.txt");
    Values v;
    std::string wav = slurp(dir / "run.wav");
    ASSERT_GT(wav.size(), 44u);
    v["autoplay.wav"] = k2test::fnv1a64Hex(wav);
    v["autoplay.console"] = k2test::fnv1a64Hex(slurp(dir / "console.txt"));
    std::vector<fs::path> frames;
    for (const auto& e : fs::directory_iterator(dir / "frames")) frames.push_back(e.path());
    std::sort(frames.begin(), frames.end());
    ASSERT_GT(frames.size(), 40u);
    for (const fs::path& f : frames) {
        int w = 0, h = 0;
        std::string pixels = k2test::pngPixels(f.string(), w, h);
        ASSERT_FALSE(pixels.empty()) << f;
        v["autoplay." + f.stem().string()] = std::to_string(w) + "x" + std::to_string(h) + ":" +
                                             k2test::fnv1a64Hex(pixels);
    }
    check("autoplay.", v);
}

struct Song {
    const char* key;
    const char* path;  // from the source folder when relative
};

class GoldenRender : public testing::TestWithParam<Song> {};

TEST_P(GoldenRender, SoundAndTraceAsPinned) {
    const Song& s = GetParam();
    fs::path module = fs::path(s.path).is_absolute() ? fs::path(s.path) : fs::path(K2_SOURCE_DIR) / s.path;
    ASSERT_TRUE(fs::exists(module)) << module << " is missing: the test command installs the packages it comes from";
    fs::path dir = freshDir(std::string("render-") + s.key);
    std::string base = std::string("'") + K2_MODRENDER + "' '" + module.string() + "'";
    // The card's own output, as it was pinned, and modrender's default: the
    // same through the resampler at 48000 Hz.
    ASSERT_EQ(sh(base + " --rate card --wav '" + (dir / "out.wav").string() + "' 2>/dev/null"), 0);
    ASSERT_EQ(sh(base + " --wav '" + (dir / "out48000.wav").string() + "' 2>/dev/null"), 0);
    ASSERT_EQ(sh(base + " --trace >'" + (dir / "trace.txt").string() + "' 2>/dev/null"), 0);
    Values v;
    std::string prefix = std::string("render.") + s.key + ".";
    v[prefix + "wav"] = k2test::fnv1a64Hex(slurp(dir / "out.wav"));
    v[prefix + "wav48000"] = k2test::fnv1a64Hex(slurp(dir / "out48000.wav"));
    v[prefix + "trace"] = k2test::fnv1a64Hex(slurp(dir / "trace.txt"));
    check(prefix, v);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, GoldenRender,
    testing::Values(Song{"kestel2", "assets/kestel2.mod"},
                    Song{"hiscreen", "/usr/share/games/circuslinux/data/music/hiscreen.mod"},
                    Song{"corpses", "/usr/share/games/bugsquish/music/corpses.mod"},
                    Song{"commando", "/usr/share/games/freedroid/sound/android-commando_hiscore.mod"},
                    Song{"adventures", "/usr/share/games/bugsquish/music/adventures.mod"}),
    [](const testing::TestParamInfo<Song>& i) { return std::string(i.param.key); });
