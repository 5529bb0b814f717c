// The music in the whole presentation: a module that loads plays from the
// start-up on and stops at the end; one that does not load leaves the run as
// it is without a card, with one more status line that says why.
#include <gtest/gtest.h>

#include <unistd.h>

#include "gus/driver.h"
#include "host/run/autoplay.h"
#include "startup/heap_manager.h"
#include "startup/services.h"
#include "tests/player/rig.h"
#include "tests/support/bare.h"

namespace {

using k2test::ModCell;
using k2test::ModFile;

// A file with 1000 bytes of something else in front of the module, as the
// executable has its own image there.
std::string moduleFile(const std::string& name, const std::vector<uint8_t>& module) {
    // The process id in the name keeps test processes that run side by side off each other's
    // files. Nothing here deletes the file; each caller removes it after its run. The module
    // starts at byte 1000, so every caller has to give the program 1000 as its module offset.
    std::string path = testing::TempDir() + "k2music_" + std::to_string(getpid()) + "_" + name;
    std::vector<uint8_t> bytes(1000 + module.size(), 0xCC);
    std::copy(module.begin(), module.end(), bytes.begin() + 1000);
    EXPECT_TRUE(k2test::writeFile(path, bytes));
    return path;
}

// Effect D on row 3 breaks the pattern, so each of the six entries lasts rows 0 to 3. At the usual
// 6 ticks a row and 50 ticks a second an entry takes 4 * 6 / 50 = 0.48 s and the song 2.88 s.
ModFile song() {
    ModFile m = k2test::oneSampleModule();
    m.songLength = 6;
    m.restart = 0;
    m.at(0, 0, 0) = ModCell{1, 428, 0, 0};
    m.at(0, 3, 1) = ModCell{0, 0, 0xD, 0};
    return m;
}

// `line` is the bare message, without the mark in front and the line end, which the test adds.
// `setUp` spoils either the PC or the module.
struct FailureCase {
    const char* name;
    const char* line;
    std::function<void(machine::MachineOptions&, ModFile&)> setUp;
};

class FailedLoad : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedLoad, RunsAsWithoutACardAndSaysWhy) {
    const FailureCase& c = GetParam();
    ModFile mod = song();
    machine::MachineOptions o = k2test::pcOptions(true);
    // This has to come before the module is turned into bytes and before the machine is built, or
    // the change would reach neither.
    c.setUp(o, mod);
    std::string path = moduleFile(c.name, mod.bytes());
    // For NoFile the file is written all the same, but the program's drive has no entry for it, so
    // the open fails.
    if (std::string(c.name) != "NoFile") o.drive[kestel::kOwnFileName] = path;
    machine::Machine m(o);
    kestel::BuildSettings s = k2test::testBuild();
    s.moduleFileOffset = 1000;
    kestel::Presentation* program = nullptr;
    s.observer = [&program](kestel::Presentation& p) { program = &p; };
    std::vector<pc::FarPtr> vectors;
    // All three samples, and the one at 6 s below, fall inside the run, which is cut off at 6.5 s.
    for (double t : {1.0, 3.0, 6.0}) m.callAt(machine::secondsToTicks(t), [&m, &vectors] { vectors.push_back(m.vector(8)); });
    bool missing = false;
    m.callAt(machine::secondsToTicks(6.0), [&] { missing = program && program->startup.gusMissing; });
    k2test::runPresentation(m, 6.5, "", s);
    std::remove(path.c_str());
    // One search string spans both lines, so the reason must follow directly on the line that
    // reports the card.
    EXPECT_NE(m.consoleText().find(k2test::crlf("Gravis UltraSound found at 240h") + "\xFE " + k2test::crlf(c.line)),
              std::string::npos)
        << m.consoleText();
    // The card was found, yet a failed load sets the same flag as an absent card.
    EXPECT_TRUE(missing) << "the scenes go on at their own pace";
    for (pc::FarPtr v : vectors) EXPECT_EQ(v, (pc::FarPtr{machine::Machine::kBiosTimerOffset, machine::Machine::kBiosSegment}));
    EXPECT_EQ(m.pit().divisor(), 65536u) << "the timer was not touched";
}

INSTANTIATE_TEST_SUITE_P(
    Modules, FailedLoad,
    testing::Values(FailureCase{"NoFile", "Music NOT loaded: KESTEL2.EXE did not open!", [](auto&, auto&) {}},
                    FailureCase{"NotPlayable", "Music NOT loaded: not a playable module!",
                                [](auto&, ModFile& m) { m.orders[3] = 200; }},
                    FailureCase{"NoMemory", "Music NOT loaded: not enough memory!",
                                [](machine::MachineOptions& o, ModFile& m) {
                                    // 128 patterns of 8 channels want 256 KB.
                                    m.signature = "8CHN";
                                    m.channels = 8;
                                    // Entry 127 lies far past the song length of 6, but the
                                    // pattern count comes from the highest number in the whole
                                    // order table: 127 there makes 128 patterns.
                                    m.orders[127] = 127;
                                    o.conventionalBytes = 400 * 1024;
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Music, PlaysFromTheStartUpAndStopsWithTheRun) {
    machine::MachineOptions o = k2test::pcOptions(true);
    std::string path = moduleFile("whole", song().bytes());
    o.drive[kestel::kOwnFileName] = path;
    machine::Machine m(o);
    kestel::BuildSettings s = k2test::testBuild();
    s.moduleFileOffset = 1000;
    kestel::Presentation* program = nullptr;
    s.observer = [&program](kestel::Presentation& p) { program = &p; };
    std::vector<uint16_t> positions;
    pc::FarPtr during{};
    bool running = false;
    // Twelve samples, 0.5 s apart, against 0.48 s an entry: each sample moves on by about 1.04
    // entries, so over two rounds at most one entry is skipped once and every position is seen.
    // The 0 noted without a program matches neither position looked for below.
    for (double t = 3; t < 9; t += 0.5)
        m.callAt(machine::secondsToTicks(t), [&] { positions.push_back(program ? program->player.songPosition : 0); });
    m.callAt(machine::secondsToTicks(5), [&] {
        // Taken in mid-run, because by the end the vector points at the BIOS again.
        during = m.vector(8);
        running = program && program->player.running;
    });
    // The whole presentation, through to its end.
    k2test::addAutoplay(m, s);
    machine::RunResult r = k2test::runPresentation(m, 400, {}, s);
    std::remove(path.c_str());
    ASSERT_EQ(r.end, machine::RunEnd::Kind::Exited) << r.message;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(m.consoleText().find("Music NOT"), std::string::npos);
    EXPECT_TRUE(running);
    EXPECT_EQ(during.offset, kestel::ImageLayout::kTimerInterruptOffset);
    // Six entries of four rows: the song comes round every 2.9 s.
    EXPECT_NE(std::find(positions.begin(), positions.end(), 6), positions.end());
    EXPECT_NE(std::find(positions.begin(), positions.end(), 1), positions.end());
    // Afterwards: the BIOS handler at its rate, the card silent.
    EXPECT_EQ(m.vector(8), (pc::FarPtr{machine::Machine::kBiosTimerOffset, machine::Machine::kBiosSegment}));
    EXPECT_EQ(m.pit().divisor(), 65536u);
    for (unsigned v = 0; v < 20; ++v) EXPECT_FALSE(m.gus()->voice(v).running()) << v;
    EXPECT_EQ(m.gus()->mixControl() & 0x03, 0x03);
}

TEST(Music, AMemoryAbortStopsThePlayerBeforeTheProgramEnds) {
    machine::MachineOptions o = k2test::pcOptions(true);
    std::string path = moduleFile("abort", song().bytes());
    o.drive[kestel::kOwnFileName] = path;
    machine::Machine m(o);
    kestel::BuildSettings s = k2test::testBuild();
    s.moduleFileOffset = 1000;
    bool wasRunning = false;
    machine::RunResult r = k2test::runRoutine(
        m,
        [&](kestel::Presentation& p) {
            pc::EntryState e = p.pc.entryState();
            // Shrinks the program's block to what it uses, so that DOS has memory for the loader.
            // The size runs from the PSP to the top of the stack, in paragraphs: ds 1000h, ss
            // 3000h and sp 400h give 3000h + 40h - 1000h + 1 = 2041h.
            kestel::services::resizeBlock(p.pc, e.ds, uint16_t(e.ss + (e.sp >> 4) - e.ds + 1));
            p.startup.gusBasePort = p.player.port = o.gus.basePort;
            p.player.moduleFileOffset = 1000;
            kestel::initCard(p);
            kestel::resetSongState(p);
            // A failed assertion leaves only this lambda; `wasRunning` then stays false and the
            // check after the run fails too.
            ASSERT_TRUE(kestel::loadModule(p, p.far(p.layout.ownFileName)));
            kestel::startPlayer(p);
            k2test::delayCycles(p.pc, 100000);
            // Noted before the allocation, which ends the program and does not come back here.
            wasRunning = p.player.running;
            // More than DOS has: the memory manager ends the program.
            kestel::HeapManager::allocateBlock(p, 0xFFFF);
        },
        s);
    std::remove(path.c_str());
    EXPECT_EQ(r.end, machine::RunEnd::Kind::Exited) << r.message;
    EXPECT_TRUE(wasRunning);
    EXPECT_NE(m.consoleText().find("Error allocating memoryblock"), std::string::npos);
    // A vector still pointing at the player would send the next timer interrupt into memory the
    // ended program no longer owns.
    EXPECT_EQ(m.vector(8), (pc::FarPtr{machine::Machine::kBiosTimerOffset, machine::Machine::kBiosSegment}));
    EXPECT_EQ(m.pit().divisor(), 65536u);
    for (unsigned v = 0; v < 20; ++v) EXPECT_FALSE(m.gus()->voice(v).running()) << v;
}

}  // namespace
