// The clock on a real machine: the interrupt's installation and removal, ticks
// from the phase accumulator, the card passes' interrupts, speed and tempo,
// breaks, jumps, delays and the song position the scenes watch.
#include <gtest/gtest.h>

#include "tests/player/rig.h"

namespace {

using k2test::ModCell;
using k2test::ModFile;
using k2test::PlayOptions;

PlayOptions ticks(int n) {
    PlayOptions o;
    o.ticks = n;
    return o;
}

// A module whose pattern n carries n + 1 as the volume of channel 0 on every
// row, so that a tick shows which pattern it reads.
ModFile numberedPatterns(int patterns, int songLength) {
    ModFile mod = k2test::oneSampleModule();
    mod.songLength = uint8_t(songLength);
    for (int i = 0; i < songLength; ++i) mod.orders[size_t(i)] = uint8_t(i % patterns);
    for (int n = 0; n < patterns; ++n)
        for (int row = 0; row < 64; ++row) mod.at(n, row, 0) = ModCell{0, 0, 0xC, uint8_t(n + 1)};
    return mod;
}

TEST(Clock, StartInstallsTheInterruptAndStopRestoresEverything) {
    ModFile mod = k2test::oneSampleModule();
    PlayOptions o = ticks(3);
    auto r = k2test::play(mod, o);
    ASSERT_TRUE(r.loaded);
    machine::Machine& m = *r.machine;
    // The BIOS's own handler is back, and the timer runs at its standard rate.
    EXPECT_EQ(r.player.savedTimerHandler, (pc::FarPtr{machine::Machine::kBiosTimerOffset, machine::Machine::kBiosSegment}));
    EXPECT_EQ(m.vector(8), r.player.savedTimerHandler);
    EXPECT_EQ(m.pit().divisor(), 65536u);
    EXPECT_FALSE(r.player.running);
    EXPECT_EQ(m.gus()->mixControl() & 0x03, 0x03) << "line output and input off";
    // All 20 voices stopped at the end, whatever the module's channel count.
    for (unsigned v = 0; v < 20; ++v) {
        EXPECT_FALSE(m.gus()->voice(v).running()) << v;
        EXPECT_FALSE(m.gus()->voice(v).ramping()) << v;
    }
    std::vector<uint8_t> stopped;
    for (const auto& w : r.card) {
        if (w.reg == 0x00 && w.value == 3 && w.interrupt == r.card.back().interrupt) stopped.push_back(w.voice);
    }
    ASSERT_GE(stopped.size(), 20u);
    std::vector<uint8_t> last(stopped.end() - 20, stopped.end());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(last[size_t(i)], 19 - i) << "from 19 down to 0";
}

TEST(Clock, RunsAtDivisor1193WithTheHandlerBehindVector8) {
    ModFile mod = k2test::oneSampleModule();
    PlayOptions o = ticks(2);
    pc::FarPtr during{};
    uint32_t divisor = 0;
    bool running = false;
    o.afterLoad = [&](kestel::Presentation& p, machine::Machine& m) {
        m.callAt(m.now() + machine::secondsToTicks(0.03), [&m, &p, &during, &divisor, &running] {
            during = m.vector(8);
            divisor = m.pit().divisor();
            running = p.player.running;
        });
    };
    auto r = k2test::play(mod, o);
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(divisor, 1193u);
    EXPECT_EQ(during.offset, kestel::ImageLayout::kTimerInterruptOffset);
    EXPECT_NE(during, r.player.savedTimerHandler);
    EXPECT_TRUE(running);
}

TEST(Clock, TheFirstTickIsThe21stInterruptThenEvery20) {
    auto r = k2test::play(k2test::oneSampleModule(), ticks(6));
    ASSERT_EQ(r.ticks.size(), 6u);
    for (size_t t = 0; t < 6; ++t) EXPECT_EQ(r.tickInterrupt(t), 21 + 20 * t) << t;
}

TEST(Clock, TheCardPassesComeOnTheFourthAndFifthInterruptAfterATick) {
    ModFile mod = k2test::oneSampleModule();
    mod.at(0, 0, 0) = ModCell{1, 428, 0, 0};
    auto r = k2test::play(mod, ticks(2));
    uint64_t t = r.tickInterrupt(0);
    for (uint64_t n = t; n < t + 20; ++n) {
        auto writes = r.inInterrupt(n);
        if (n == t + 4) {
            // Only the channel that starts a note ramps down.
            ASSERT_FALSE(writes.empty());
            for (const auto& w : writes) EXPECT_EQ(w.voice, 0) << "reg " << int(w.reg);
        } else if (n == t + 5) {
            // Every channel gets its volume and frequency.
            int frequencies = 0;
            for (const auto& w : writes) frequencies += w.reg == 0x01;
            EXPECT_EQ(frequencies, 4);
        } else {
            EXPECT_TRUE(writes.empty()) << "interrupt " << n - t << " after the tick writes the card";
        }
    }
}

TEST(Clock, SongPositionIsZeroUntilTheFirstTickThenOne) {
    ModFile mod = numberedPatterns(2, 2);
    std::vector<uint16_t> seen;
    PlayOptions o = ticks(1);
    o.afterLoad = [&](kestel::Presentation& p, machine::Machine& m) {
        for (double ms : {1.0, 10.0, 19.0})
            m.callAt(m.now() + machine::secondsToTicks(ms / 1000), [&p, &seen] { seen.push_back(p.player.songPosition); });
    };
    auto r = k2test::play(mod, o);
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(seen, (std::vector<uint16_t>{0, 0, 0})) << "through the first 20 interrupts";
    EXPECT_EQ(r.ticks[0].songPosition, 1);
    EXPECT_EQ(r.ticks[0].playingOrder, 0);
}

struct SpeedCase {
    const char* name;
    uint8_t param;
    uint16_t speed;
    uint16_t ticksPerSecond;  // 0: unchanged (50)
};

class SpeedAndTempo : public testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedAndTempo, FxxSetsTheSpeedBelow32AndTheTempoFrom32) {
    const SpeedCase& c = GetParam();
    ModFile mod = k2test::oneSampleModule();
    mod.at(0, 0, 2) = ModCell{0, 0, 0xF, c.param};
    mod.at(0, 1, 2) = ModCell{0, 0, 0xF, c.param};
    auto r = k2test::play(mod, ticks(40));
    EXPECT_EQ(r.ticks[0].speed, c.speed);
    uint16_t rate = c.ticksPerSecond ? c.ticksPerSecond : 50;
    // The new rate shows from the second tick on: ticks come every 1000 / T interrupts.
    uint64_t span = r.tickInterrupt(39) - r.tickInterrupt(1);
    EXPECT_NEAR(double(span) / 38.0, 1000.0 / rate, 0.05);
    // Rows last `speed` ticks.
    int rowTicks = 0;
    for (const auto& t : r.ticks) rowTicks += t.lastRow == 0;
    EXPECT_EQ(rowTicks, c.speed);
    EXPECT_EQ(r.ticks[5].tickStep, uint32_t((uint64_t(rate) << 32) / 1000));
}

INSTANTIATE_TEST_SUITE_P(Commands, SpeedAndTempo,
                         testing::Values(SpeedCase{"F00ChangesNothing", 0x00, 6, 0},
                                         SpeedCase{"F01", 0x01, 1, 0},
                                         SpeedCase{"F1FIsSpeed31", 0x1F, 31, 0},
                                         SpeedCase{"F20IsTempo12", 0x20, 6, 12},
                                         SpeedCase{"F7DIsTempo50", 0x7D, 6, 50},
                                         SpeedCase{"F7EIsStill50", 0x7E, 6, 50},
                                         SpeedCase{"FFFIsTempo102", 0xFF, 6, 102}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Clock, ATempoChangeKeepsThePhase) {
    ModFile mod = k2test::oneSampleModule();
    mod.at(0, 0, 0) = ModCell{0, 0, 0xF, 0xFF};
    auto r = k2test::play(mod, ticks(3));
    // The tick came with the phase just past zero; 102 ticks a second from there.
    EXPECT_EQ(r.ticks[0].tickStep, 0x1A1CAC08u);
    EXPECT_EQ(r.tickInterrupt(1) - r.tickInterrupt(0), 10u);
}

TEST(Clock, AtSpeedOneEveryTickReadsARowAndDelaysDoNothing) {
    ModFile mod = k2test::oneSampleModule();
    mod.at(0, 0, 0) = ModCell{0, 0, 0xF, 0x01};
    mod.at(0, 1, 1) = ModCell{0, 0, 0xE, 0xE3};
    mod.at(0, 2, 1) = ModCell{0, 0, 0xA, 0x01};
    mod.set(0, 2, 0, ModCell{0, 0, 0xC, 40});
    auto r = k2test::play(mod, ticks(8));
    for (size_t t = 0; t < 8; ++t) EXPECT_EQ(r.ticks[t].lastRow, t) << "tick " << t;
    EXPECT_EQ(r.ticks[2].channels[0].volume, 40) << "the slide on row 2 never ran";
}

struct BreakCase {
    const char* name;
    uint8_t param;
    int channels;
    uint8_t row;
};

class PatternBreak : public testing::TestWithParam<BreakCase> {};

TEST_P(PatternBreak, ReadsItsParameterAsDecimalDigitsUpTo63) {
    const BreakCase& c = GetParam();
    ModFile mod;
    if (c.channels == 8) mod.signature = "8CHN";
    mod.channels = c.channels;
    mod.samples.push_back(k2test::sampleOf(k2test::squareWave(100)));
    mod.songLength = 2;
    mod.orders[1] = 1;
    mod.at(0, 3, c.channels - 1) = ModCell{0, 0, 0xD, c.param};
    mod.at(0, 0, 0) = ModCell{0, 0, 0xF, 0x01};
    mod.at(1, 0, 0) = ModCell{};
    auto r = k2test::play(mod, ticks(5));
    // Rows 0..3 of entry 0, then entry 1 from the break row.
    EXPECT_EQ(r.ticks[3].lastRow, 3);
    EXPECT_EQ(r.ticks[4].playingOrder, 1);
    EXPECT_EQ(r.ticks[4].lastRow, c.row);
    EXPECT_EQ(r.ticks[4].songPosition, 2);
    uint32_t rowBytes = uint32_t(c.channels) * 4;
    EXPECT_EQ(r.ticks[4].rowCursor, 64u * rowBytes + (c.row + 1u) * rowBytes) << "after the row was read";
}

INSTANTIATE_TEST_SUITE_P(Commands, PatternBreak,
                         testing::Values(BreakCase{"D42", 0x42, 4, 42}, BreakCase{"D4F", 0x4F, 4, 55},
                                         BreakCase{"D99", 0x99, 4, 63}, BreakCase{"D5F", 0x5F, 4, 63},
                                         BreakCase{"D00", 0x00, 4, 0}, BreakCase{"D10On8Channels", 0x10, 8, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

struct JumpCase {
    const char* name;
    uint8_t songLength;
    uint8_t restart;
    uint8_t jumpFrom;  // order entry whose row 1 jumps
    int jumpTo;        // Bxx parameter, -1 for no jump (the song runs off its end)
    int breakTo;       // Dxy on the same row, or -1
    uint8_t nextOrder;
    uint8_t nextRow;
    uint16_t nextSongPosition;
    bool comesRound;  // the song went back to an entry at or before the one that played
};

class PositionJump : public testing::TestWithParam<JumpCase> {};

TEST_P(PositionJump, LeadsToTheEntryAfterTheWrapTest) {
    const JumpCase& c = GetParam();
    ModFile mod = numberedPatterns(6, c.songLength);
    mod.restart = c.restart;
    for (int i = 0; i < c.songLength; ++i) mod.orders[size_t(i)] = uint8_t(i);
    mod.at(0, 0, 1) = ModCell{0, 0, 0xF, 0x01};
    for (int n = 0; n < 6; ++n) mod.at(n, 1, 2) = ModCell{0, 0, 0xD, 0x00};  // every entry lasts 2 rows
    if (c.jumpTo >= 0) {
        mod.at(c.jumpFrom, 1, 2) = ModCell{};
        mod.at(c.jumpFrom, 1, 1) = ModCell{0, 0, 0xB, uint8_t(c.jumpTo)};
    }
    if (c.breakTo >= 0) mod.at(c.jumpFrom, 1, 3) = ModCell{0, 0, 0xD, uint8_t(c.breakTo)};
    auto r = k2test::play(mod, ticks(2 * c.jumpFrom + 3));
    size_t jumpRow = size_t(2 * c.jumpFrom + 1);
    ASSERT_EQ(r.ticks[jumpRow].playingOrder, c.jumpFrom);
    ASSERT_EQ(r.ticks[jumpRow].lastRow, 1);
    if (c.jumpTo >= 0) {
        EXPECT_EQ(r.ticks[jumpRow].songPosition, c.jumpTo) << "the jump target for the rest of the row";
    }
    const auto& next = r.ticks[jumpRow + 1];
    EXPECT_EQ(next.playingOrder, c.nextOrder);
    EXPECT_EQ(next.lastRow, c.nextRow);
    EXPECT_EQ(next.songPosition, c.nextSongPosition);
    EXPECT_EQ(next.channels[0].volume, c.nextOrder + 1) << "the pattern of that entry";
    // The song goes forward one entry at a time until the jump: the first
    // entry of all is no coming round.
    for (size_t t = 0; t <= jumpRow; ++t) EXPECT_EQ(r.ticks[t].songTurns, 0) << "tick " << t;
    EXPECT_EQ(next.songTurns, c.comesRound ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PositionJump,
    testing::Values(JumpCase{"B00OnTheLastEntry", 4, 127, 3, 0x00, -1, 0, 0, 1, true},
                    JumpCase{"BackToEntry1", 4, 127, 2, 0x01, -1, 1, 0, 2, true},
                    JumpCase{"ToItsOwnEntry", 4, 127, 2, 0x02, -1, 2, 0, 3, true},
                    JumpCase{"BeyondTheSongWrapsToTheRestart", 4, 2, 1, 0x09, -1, 2, 0, 3, false},
                    JumpCase{"BeyondTheSongWithRestart120WrapsTo0", 4, 120, 1, 0xFF, -1, 0, 0, 1, true},
                    JumpCase{"WithABreakStartsAtTheBreakRow", 4, 127, 1, 0x03, 0x12, 3, 12, 4, false},
                    JumpCase{"TheEndWrapsToTheRestart", 4, 1, 3, -1, -1, 1, 0, 2, true},
                    JumpCase{"TheEndWithRestart127WrapsTo0", 4, 127, 3, -1, -1, 0, 0, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Clock, ARestartAtOrPastTheSongLengthRepeatsThatEntryForEver) {
    ModFile mod = numberedPatterns(5, 2);
    mod.restart = 3;
    for (int i = 0; i < 5; ++i) mod.orders[size_t(i)] = uint8_t(i);
    mod.at(0, 0, 1) = ModCell{0, 0, 0xF, 0x01};
    for (int n = 0; n < 5; ++n) mod.at(n, 0, 2) = ModCell{0, 0, 0xD, 0x00};  // one row an entry
    auto r = k2test::play(mod, ticks(6));
    std::vector<int> orders, positions, turns;
    for (const auto& t : r.ticks) {
        orders.push_back(t.playingOrder);
        positions.push_back(t.songPosition);
        turns.push_back(t.songTurns);
    }
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 3, 3, 3, 3}));
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 4, 4, 4, 4}));
    // The wrap forward to entry 3 is no coming round; each repeat of it is.
    EXPECT_EQ(turns, (std::vector<int>{0, 0, 0, 1, 2, 3}));
}

TEST(Clock, PatternDelayHoldsTheRowWhileEffectsRun) {
    // EE2 at speed 6 holds row 0 for 18 ticks; a volume slide runs on all but the row tick.
    ModFile mod = k2test::oneSampleModule();  // sample volume 48
    mod.at(0, 0, 0) = ModCell{1, 428, 0xA, 0x01};
    mod.at(0, 0, 1) = ModCell{0, 0, 0xE, 0xE2};
    mod.at(0, 0, 2) = ModCell{0, 0, 0xE, 0xE5};  // a later channel's delay is ignored
    auto r = k2test::play(mod, ticks(20));
    for (size_t t = 0; t < 18; ++t) EXPECT_EQ(r.ticks[t].lastRow, 0) << t;
    EXPECT_EQ(r.ticks[18].lastRow, 1);
    EXPECT_EQ(r.ticks[17].channels[0].volume, 48 - 17);
    EXPECT_EQ(r.ticks[17].channels[0].rowTick, 17) << "rowTick counts through the delay";
}

TEST(Clock, ADelayIsTakenOnceAndANewRowArmsItAgain) {
    ModFile mod = k2test::oneSampleModule();
    mod.at(0, 0, 0) = ModCell{0, 0, 0xF, 0x02};
    mod.at(0, 0, 1) = ModCell{0, 0, 0xE, 0xE1};
    mod.at(0, 1, 1) = ModCell{0, 0, 0xE, 0xE1};
    auto r = k2test::play(mod, ticks(9));
    std::vector<int> rows;
    for (const auto& t : r.ticks) rows.push_back(t.lastRow);
    EXPECT_EQ(rows, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 2}));
}

}  // namespace
