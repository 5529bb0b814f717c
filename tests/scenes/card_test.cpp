// The scenes with the card and a small module: the cues on the song position,
// the music from the first scene to the fade-out, the BIOS clock standing
// still while the player owns the timer, and the exit with the timer restored.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "assets/assets.h"
#include "tests/scenes/watch.h"
#include "tests/support/harness.h"
#include "tests/support/mod_writer.h"

namespace {

using namespace scenetest;
namespace assets = kestel::assets;

constexpr uint16_t kBiosSegment = 0xF000, kBiosTimerOffset = 0xFEA5;

// Six patterns of 64 rows, each starting a looping note: one tick a row,
// 1.28 s a pattern, but three ticks a row for the fourth. Song positions 1 to
// 6 come round every 10.24 s: the opening wipe ends while position 4 plays,
// after 3 has gone by, so its cue waits for the next time round; the rise ends
// while 4 plays again and waits for 5.
std::string writeCueModule() {
    k2test::ModFile mod;
    k2test::ModSample s;
    s.data = k2test::squareWave(2048);
    s.volume = 48;
    s.loopStart = 0;
    s.loopLength = 1024;
    mod.samples.push_back(s);
    mod.songLength = 6;
    for (int n = 0; n < 6; ++n) {
        mod.orders[size_t(n)] = uint8_t(n);
        mod.set(n, 0, 0, {1, 428, 0xF, uint8_t(n == 3 ? 0x03 : 0x01)});
        mod.set(n, 0, 1, {1, 214, 0, 0});
    }
    std::string path = testing::TempDir() + "k2scenes_cues_" + std::to_string(getpid()) + ".mod";
    EXPECT_TRUE(k2test::writeFile(path, mod.bytes()));
    return path;
}

machine::MachineOptions withCueModule() {
    static const std::string path = writeCueModule();
    machine::MachineOptions o = k2test::pcOptions(true);
    o.drive[kestel::kOwnFileName] = path;
    return o;
}

// How much the output moves, tenth of a second by tenth: the mean step from
// one sample to the next, which a constant offset does not count in.
struct Loudness : machine::AudioSink {
    double seconds = 0;
    std::vector<double> sum;
    std::vector<size_t> count;
    int16_t previous[2] = {0, 0};
    void audio(const int16_t* lr, size_t frames, double rate) override {
        for (size_t i = 0; i < frames; ++i) {
            size_t slot = size_t((seconds + double(i) / rate) * 10);
            if (sum.size() <= slot) sum.resize(slot + 1), count.resize(slot + 1);
            for (int c = 0; c < 2; ++c) {
                sum[slot] += std::abs(int(lr[2 * i + size_t(c)]) - previous[c]);
                previous[c] = lr[2 * i + size_t(c)];
            }
            ++count[slot];
        }
        seconds += double(frames) / rate;
    }
    double at(double t) const {
        size_t slot = size_t(t * 10);
        return slot < sum.size() && count[slot] ? sum[slot] / double(count[slot]) : 0.0;
    }
};

struct CardRun {
    bool cardPlayed = false;
    std::string console;
    std::vector<Shot> shots;
    std::vector<uint32_t> biosTicks;
    std::vector<bool> playerRunning, unchained;
    std::vector<uint16_t> masterVolume;
    machine::RunResult result;
    Loudness sound;
    uint16_t vectorSegmentWhilePlaying = 0;
    uint8_t maskAtExit = 0xFF;
    pc::FarPtr vectorAtExit;
    uint32_t divisorAtExit = 0;
    bool textModeAtExit = false;
};

const CardRun& cardRun() {
    static const CardRun run = [] {
        CardRun r;
        machine::Machine m(withCueModule());
        m.setAudioSink(&r.sound);
        Watch w(m);
        w.probe = [&](const Shot&) {
            r.biosTicks.push_back(m.biosTickCount());
            r.playerRunning.push_back(w.program && w.program->player.running);
            r.unchained.push_back(m.vga().sequencer(4) == 0x06);
            r.masterVolume.push_back(w.program ? w.program->player.masterVolume : 0);
            if (w.program && w.program->player.running) r.vectorSegmentWhilePlaying = m.vector(8).segment;
        };
        r.result = runWatched(m, w, 90, "30:esc,36:esc");
        r.console = m.consoleText();
        r.cardPlayed = r.console.find("found at 240h") != std::string::npos &&
                       r.console.find("Music NOT loaded") == std::string::npos;
        r.shots = w.shots;
        r.maskAtExit = m.pic().mask();
        r.vectorAtExit = m.vector(8);
        r.divisorAtExit = m.pit().divisor();
        r.textModeAtExit = m.vga().textMode() && m.memoryByte(0x449) == 3;
        return r;
    }();
    return run;
}

// Every cue test needs the card and the module playing: without them it fails, saying so.
#define ASSERT_MUSIC_PLAYED(r) ASSERT_TRUE((r).cardPlayed) << "the card or the module did not come up:\n" << (r).console

TEST(MusicCues, TheWipeHoldsItsPictureUntilTheSongIsAtPositionThreeAgain) {
    const CardRun& r = cardRun();
    ASSERT_MUSIC_PLAYED(r);
    const auto palette = assets::openingPalette();
    size_t w0 = size_t(std::find_if(r.shots.begin(), r.shots.end(), [](const Shot& s) { return !s.text; }) - r.shots.begin());
    size_t fade = w0 + 320;
    while (fade < r.shots.size() && std::equal(palette.begin(), palette.end(), r.shots[fade].dac.begin())) ++fade;
    ASSERT_LT(fade, r.shots.size());
    // The first darker frame follows the first frame in which the song stood
    // at 3; until then the finished picture held.
    EXPECT_EQ(r.shots[fade - 1].songPosition, 3);
    std::vector<uint16_t> heldThrough;
    for (size_t i = w0 + 320; i + 1 < fade; ++i) {
        EXPECT_NE(r.shots[i].songPosition, 3) << "shot " << i;
        if (heldThrough.empty() || heldThrough.back() != r.shots[i].songPosition) heldThrough.push_back(r.shots[i].songPosition);
    }
    // The wipe ended after the song had passed 3: the hold went round the song.
    EXPECT_EQ(heldThrough, (std::vector<uint16_t>{4, 5, 6, 1, 2}));
}

TEST(MusicCues, TheRiseFlashesWhiteOnlyWhenTheSongReachesPositionFive) {
    const CardRun& r = cardRun();
    ASSERT_MUSIC_PLAYED(r);
    const auto pager = assets::pagerPalette();
    // The rise's last unchained frames: the figure stands, then the flash.
    size_t last = r.unchained.size();
    while (last > 0 && !r.unchained[last - 1]) --last;
    ASSERT_GT(last, 0u);
    size_t flash = 0;
    for (size_t i = last - 1; i > 0 && r.unchained[i]; --i)
        if (std::equal(pager.begin(), pager.end(), r.shots[i].dac.begin())) {
            flash = i + 1;
            break;
        }
    ASSERT_GT(flash, 0u);
    EXPECT_EQ(r.shots[flash - 1].songPosition, 5);
    EXPECT_EQ(r.shots[flash - 1].start, 0);
    // Before it, the figure stood with the start back at 0 and the song elsewhere.
    size_t standing = flash - 1;
    while (standing > 0 && r.shots[standing - 1].start == 0 && r.unchained[standing - 1]) --standing;
    EXPECT_GT(flash - 1 - standing, 10u) << "the rise waited for its cue";
    for (size_t i = standing; i + 1 < flash; ++i) EXPECT_NE(r.shots[i].songPosition, 5) << "shot " << i;
}

TEST(MusicCues, TheMusicPlaysFromTheFirstSceneToTheFadeOutWhileTheBiosClockStandsStill) {
    const CardRun& r = cardRun();
    ASSERT_MUSIC_PLAYED(r);
    ASSERT_EQ(r.result.end, machine::RunEnd::Kind::Exited) << r.result.message;
    EXPECT_EQ(r.result.exitCode, 0);
    size_t first = std::find(r.playerRunning.begin(), r.playerRunning.end(), true) - r.playerRunning.begin();
    size_t last = r.playerRunning.size() - 1;
    while (last > first && !r.playerRunning[last]) --last;
    ASSERT_LT(first, last);
    // The player's handler stood behind the timer vector: the BIOS's never ran.
    EXPECT_NE(r.vectorSegmentWhilePlaying, kBiosSegment);
    for (size_t i = first; i <= last; ++i) ASSERT_EQ(r.biosTicks[i], r.biosTicks[first]) << "shot " << i;
    // Sound from the first scene to the shutdown, every tenth of a second.
    double from = machine::ticksToSeconds(r.shots[first].time) + 0.2;
    double fadeOut = 0;
    for (size_t i = first; i <= last; ++i)
        if (r.masterVolume[i] < 64) {
            fadeOut = machine::ticksToSeconds(r.shots[i].time);
            break;
        }
    ASSERT_GT(fadeOut, from);
    for (double t = from; t < fadeOut; t += 0.1) ASSERT_GT(r.sound.at(t), 100.0) << "silence at " << t << " s";
    // The fade-out lowers the volume a step a frame to 0 before the player stops.
    EXPECT_EQ(r.masterVolume[last], 0);
    EXPECT_LT(r.sound.at(machine::ticksToSeconds(r.shots[last].time)), r.sound.at(fadeOut - 0.2) / 4);
}

TEST(MusicCues, AtTheExitTheTimerItsVectorTheMaskAndTextModeAreRestored) {
    const CardRun& r = cardRun();
    ASSERT_MUSIC_PLAYED(r);
    EXPECT_EQ(r.result.exitCode, 0);
    EXPECT_TRUE(r.textModeAtExit);
    EXPECT_EQ(r.maskAtExit, 0x00);
    EXPECT_EQ(r.vectorAtExit, (pc::FarPtr{kBiosTimerOffset, kBiosSegment}));
    EXPECT_EQ(r.divisorAtExit, 65536u);
}

// The scroller's second buffer refused while the music plays: the memory
// manager's abort must take the player off the timer before the program goes.
TEST(MusicCues, AFailedScrollerBufferStopsThePlayerBeforeTheAbortEndsTheProgram) {
    uint32_t end = 0;
    {
        machine::Machine probe(withCueModule());
        Watch w(probe);
        w.probe = [&](const Shot&) {
            if (w.program && end == 0 && w.program->startup.blockParagraphs)
                end = (uint32_t(w.program->startup.pspSegment) + w.program->startup.blockParagraphs) * 16;
        };
        runWatched(probe, w, 1.0);
    }
    ASSERT_GT(end, 0u);
    machine::MachineOptions o = withCueModule();
    // Room for the pattern store and the loader's 64 KB staging buffer, which
    // the loader gives back: then one 64 KB block fits and the second does not.
    o.conventionalBytes = end + (6 * 1024 + 16) + 0x10010 + 0x8000;
    machine::Machine m(o);
    Watch w(m);
    bool played = false;
    w.probe = [&](const Shot&) {
        if (w.program && w.program->player.running) played = true;
    };
    machine::RunResult r = runWatched(m, w, 40, k2test::escapeEverywhere(40));
    ASSERT_TRUE(played) << "the card or the module did not come up:\n" << m.consoleText();
    ASSERT_EQ(r.end, machine::RunEnd::Kind::Exited) << r.message;
    EXPECT_EQ(r.exitCode, 0);
    const std::string abort = "Error allocating memoryblock\r\nProgram aborted\r\n";
    ASSERT_GE(m.consoleText().size(), abort.size());
    EXPECT_EQ(m.consoleText().substr(m.consoleText().size() - abort.size()), abort);
    EXPECT_EQ(m.vector(8), (pc::FarPtr{kBiosTimerOffset, kBiosSegment}));
    EXPECT_EQ(m.pit().divisor(), 65536u);
    EXPECT_EQ(m.pic().mask(), 0x00);
    EXPECT_TRUE(m.vga().textMode());
}

}  // namespace
