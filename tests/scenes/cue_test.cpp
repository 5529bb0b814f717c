// The cues with songs that never reach them: one entry long, or jumping back
// before the position. The wipe and the rise each hold until the song has come
// round twice, and the presentation goes on to the pager.
#include <gtest/gtest.h>

#include <unistd.h>

#include "assets/assets.h"
#include "tests/scenes/watch.h"
#include "tests/support/harness.h"
#include "tests/support/mod_writer.h"

namespace {

using namespace scenetest;
namespace assets = kestel::assets;

// A row a tick, 1.28 s an entry, one looping note at the start of each.
k2test::ModFile fastSong(int entries) {
    k2test::ModFile mod;
    k2test::ModSample s;
    s.data = k2test::squareWave(2048);
    s.loopStart = 0;
    s.loopLength = 1024;
    mod.samples.push_back(s);
    mod.songLength = uint8_t(entries);
    for (int n = 0; n < entries; ++n) {
        mod.orders[size_t(n)] = uint8_t(n);
        mod.set(n, 0, 0, {1, 428, 0xF, 0x01});
    }
    return mod;
}

struct Song {
    const char* name;
    k2test::ModFile (*make)();
};

const Song kSongs[] = {
    // One entry: the song position stands at 1 for ever.
    {"OneEntry", [] { return fastSong(1); }},
    // Six entries, but the second jumps back to the first on its last row:
    // the positions go 1, 2, 0, 1, 2, ... and never 3 or 5.
    {"JumpsBackOverThePositions",
     [] {
         k2test::ModFile mod = fastSong(6);
         mod.set(1, 63, 1, {0, 0, 0xB, 0x00});
         return mod;
     }},
};

void PrintTo(const Song& s, std::ostream* os) { *os << s.name; }

struct Observed {
    Shot shot;
    kestel::Scene scene = kestel::Scene::None;
    int order = -1, row = -1;
    bool unchained = false;
};

struct CueRun {
    std::vector<Observed> seen;
    std::string console;
    machine::RunResult result;
};

CueRun runWith(const k2test::ModFile& mod, const std::string& name) {
    std::string path = testing::TempDir() + "k2cues_" + name + "_" + std::to_string(getpid()) + ".mod";
    EXPECT_TRUE(k2test::writeFile(path, mod.bytes()));
    machine::MachineOptions o = k2test::pcOptions(true);
    o.drive[kestel::kOwnFileName] = path;
    machine::Machine m(o);
    Watch w(m);
    CueRun r;
    w.probe = [&](const Shot& s) {
        Observed seen{s};
        if (w.program) {
            seen.scene = w.program->scenes.current;
            if (w.program->player.rowsRead) {
                seen.order = w.program->player.playingOrder;
                seen.row = w.program->player.lastRow;
            }
        }
        seen.unchained = m.vga().sequencer(4) == 0x06;
        r.seen.push_back(seen);
    };
    r.result = runWatched(m, w, 40);
    r.console = m.consoleText();
    std::remove(path.c_str());
    return r;
}

// The shots at which the song went back to an entry at or before the one it
// played (rows only ever go forward inside an entry), from shot `from` on.
std::vector<size_t> comingsRound(const std::vector<Observed>& seen, size_t from) {
    std::vector<size_t> at;
    for (size_t i = from + 1; i < seen.size(); ++i) {
        const Observed &a = seen[i - 1], &b = seen[i];
        if (a.order >= 0 && (b.order < a.order || (b.order == a.order && b.row < a.row))) at.push_back(i);
    }
    return at;
}

class UnreachedCue : public testing::TestWithParam<Song> {};

TEST_P(UnreachedCue, EachHoldEndsWhenTheSongHasComeRoundTwiceAndThePagerFollows) {
    CueRun r = runWith(GetParam().make(), GetParam().name);
    ASSERT_NE(r.console.find("found at"), std::string::npos) << r.console;
    ASSERT_EQ(r.console.find("NOT"), std::string::npos) << "the module loaded:\n" << r.console;
    const auto& seen = r.seen;

    // The wipe's last column, then the hold, then the fade's first darker frame.
    size_t w0 = 0;
    while (w0 < seen.size() && seen[w0].shot.text) ++w0;
    const auto opening = assets::openingPalette();
    size_t fade = w0 + 320;
    while (fade < seen.size() && std::equal(opening.begin(), opening.end(), seen[fade].shot.dac.begin())) ++fade;
    ASSERT_LT(fade, seen.size()) << "the title is still up after 40 s";
    std::vector<size_t> round = comingsRound(seen, w0 + 320);
    ASSERT_GE(round.size(), 2u);
    EXPECT_EQ(round[1], fade - 1) << "the hold ends as the song comes round the second time";
    for (size_t i = w0 + 320; i < fade; ++i) EXPECT_NE(seen[i].shot.songPosition, 3) << "shot " << i;

    // The rise: the figure stands with the start back at 0 until the flash.
    size_t last = seen.size();
    while (last > 0 && !seen[last - 1].unchained) --last;
    ASSERT_GT(last, 0u);
    const auto pager = assets::pagerPalette();
    size_t flash = 0;
    for (size_t i = last - 1; i > 0 && seen[i].unchained; --i)
        if (std::equal(pager.begin(), pager.end(), seen[i].shot.dac.begin())) {
            flash = i + 1;
            break;
        }
    ASSERT_GT(flash, 0u);
    size_t standing = flash - 1;
    while (standing > 0 && seen[standing - 1].shot.start == 0 && seen[standing - 1].unchained) --standing;
    round = comingsRound(seen, standing);
    ASSERT_GE(round.size(), 2u);
    EXPECT_EQ(round[1], flash - 1) << "the flash comes as the song comes round the second time";

    auto pagerShot = std::find_if(seen.begin(), seen.end(), [](const Observed& o) { return o.scene == kestel::Scene::TextPager; });
    EXPECT_NE(pagerShot, seen.end()) << "the presentation reached the pager";
}

INSTANTIATE_TEST_SUITE_P(Songs, UnreachedCue, testing::ValuesIn(kSongs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
