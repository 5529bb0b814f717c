/*
 * Plays a module through the player on an emulated machine and returns what tests check: card
 * writes, a snapshot per tick and the final player state. playBytes stores the module in a
 * temporary file and maps the program's own file name to it. A port observer counts interrupts and
 * separates the card writes of loading from those of playing, and the tick snapshots carry the
 * same count. Inside the run the order matters: port and file offset, card, song state, load, then
 * start.
 */
#include "tests/player/rig.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include "gus/driver.h"
#include "player/player.h"
#include "startup/services.h"

namespace k2test {

// n is the observer's count since the timer was programmed. Writes made while loading are kept in
// loadWrites and do not turn up here.
std::vector<CardWrite> PlayResult::inInterrupt(uint64_t n) const {
    std::vector<CardWrite> out;
    for (const CardWrite& w : card)
        if (w.interrupt == n) out.push_back(w);
    return out;
}

std::vector<CardWrite> PlayResult::of(uint8_t voice, uint8_t reg) const {
    std::vector<CardWrite> out;
    for (const CardWrite& w : card)
        if (w.voice == voice && w.reg == reg) out.push_back(w);
    return out;
}

size_t blocksOwned(machine::Machine& m) {
    size_t n = 0;
    for (const auto& b : m.dos().arena())
        if (b.owner == m.dos().pspSegment()) ++n;
    return n;
}

void dirtyFreeMemory(machine::Machine& m, uint8_t value) {
    for (const auto& b : m.dos().arena()) {
        if (b.owner != machine::Dos::kOwnerFree) continue;
        // A block's memory begins one paragraph after its control block: for an mcb of 0x2000 that
        // is address 0x20010. The control block itself is left alone, or the chain of blocks would
        // break.
        uint32_t from = (uint32_t(b.mcb) + 1) * 16;
        for (uint32_t a = from; a < from + uint32_t(b.paragraphs) * 16; ++a) m.setMemoryByte(a, value);
    }
}

ModFile oneSampleModule(size_t sampleBytes) {
    ModFile mod;
    ModSample s;
    s.data = squareWave(sampleBytes);
    s.volume = 48;
    mod.samples.push_back(s);
    mod.at(0, 0, 0) = {};
    return mod;
}

PlayResult play(const ModFile& mod, PlayOptions options) { return playBytes(mod.bytes(), std::move(options)); }

PlayResult playBytes(const std::vector<uint8_t>& file, PlayOptions o) {
    // One test may play several modules, so the number keeps their files apart where process id
    // and test name are the same.
    static std::atomic<int> serial{0};
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->name()) : "x";
    // Names of parameterised tests contain a slash, which would read as a directory in the path.
    for (char& c : name)
        if (c == '/') c = '_';
    std::string path = testing::TempDir() + "k2player_" + std::to_string(getpid()) + "_" + name + "_" + std::to_string(serial++) + ".mod";
    // Filler stands in front of the module when an offset is asked for, as the program would in
    // its own file.
    std::vector<uint8_t> bytes(o.fileOffset, 0x5A);
    bytes.insert(bytes.end(), file.begin(), file.end());
    EXPECT_TRUE(writeFile(path, bytes));

    PlayResult r;
    o.machine.drive[kestel::kOwnFileName] = path;
    r.machine = std::make_unique<machine::Machine>(o.machine);
    machine::Machine& m = *r.machine;
    const uint16_t base = o.machine.gus.basePort;

    bool loading = false, started = false;
    uint64_t interrupts = 0;
    uint8_t voice = 0, reg = 0;
    m.setPortWriteObserver([&](uint16_t port, uint16_t value, bool word) {
        // 0x36 on port 0x43 programs timer channel 0. The first such write starts the count, and
        // later ones change nothing.
        if (!started && port == 0x43 && value == 0x36) started = true;
        // An interrupt is counted when its end-of-interrupt command goes out, so a card write made
        // before that command carries the previous number.
        if (started && port == 0x20 && value == 0x20) ++interrupts;
        // The card is written in steps: select a voice, select a register, then send data. The
        // last selections are remembered to label the data, which is a word at 0x104 or a byte at
        // 0x105.
        if (port == base + 0x102) voice = uint8_t(value);
        else if (port == base + 0x103) reg = uint8_t(value);
        else if ((port == base + 0x104 && word) || port == base + 0x105) {
            CardWrite w{interrupts, voice, reg, value, word};
            if (started) r.card.push_back(w);
            else if (loading) r.loadWrites.push_back(w);
        }
    });

    r.run = runRoutine(m, [&](kestel::Presentation& p) {
        // As the entry does: everything above the stack goes back to DOS.
        pc::EntryState e = p.pc.entryState();
        // The size is in paragraphs from ds to the top of the stack. With ds 0x1000, ss 0x1800 and
        // sp 0x1000 it is 0x800 + 0x100 + 1 = 0x901.
        kestel::services::resizeBlock(p.pc, e.ds, uint16_t(e.ss + (e.sp >> 4) - e.ds + 1));
        p.player.port = base;
        p.startup.gusBasePort = base;
        p.player.moduleFileOffset = o.fileOffset;
        kestel::initCard(p);
        kestel::resetSongState(p);
        // Each entry from 108 up becomes its own index, so a frequency written to the card shows
        // directly which entry was looked up.
        if (o.identityFrequencies)
            for (uint16_t q = 108; q < p.gus.frequencyTable.size(); ++q) p.gus.frequencyTable[q] = q;
        // Called after the card and song state are set up, so what a test changes here is still in
        // place when the load begins.
        if (o.beforeLoad) o.beforeLoad(p, m);
        loading = true;
        r.loaded = kestel::loadModule(p, p.far(p.layout.ownFileName));
        loading = false;
        if (o.afterLoad) o.afterLoad(p, m);
        r.module = p.module;
        if (p.module.patterns)
            r.patternStore.assign(p.module.patterns, p.module.patterns + p.module.patternStoreBytes);
        if (!r.loaded || !o.start) {
            // A failed load, or a test that only loads, still gets the player's state.
            r.player = p.player;
            return;
        }
        if (o.masterVolume) p.player.masterVolume = *o.masterVolume;
        // The player overwrites its state as it goes, so each tick's values are copied out at
        // once, with the interrupt count of that moment.
        p.player.tickObserver = [&](kestel::Presentation& q) {
            TickSnapshot s;
            const kestel::PlayerState& pl = q.player;
            s.interrupt = interrupts;
            s.speed = pl.speed;
            s.tickCounter = pl.tickCounter;
            s.patternRow = pl.patternRow;
            s.songPosition = pl.songPosition;
            s.songTurns = pl.songTurns;
            s.playingOrder = pl.playingOrder;
            s.lastRow = pl.lastRow;
            s.tempo = pl.tempo;
            s.breakRow = pl.breakRow;
            s.patternDelay = pl.patternDelay;
            s.tickStep = pl.tickStep;
            s.rowCursor = pl.rowCursor;
            s.channels = pl.channels;
            r.ticks.push_back(s);
        };
        kestel::startPlayer(p);
        while (r.ticks.size() < size_t(o.ticks)) p.pc.idle();
        // Let the card passes of the last tick run too.
        uint64_t last = interrupts;
        while (interrupts < last + 6) p.pc.idle();
        kestel::stopPlayer(p);
        // The observer refers to local variables of this function, so it is dropped before the
        // player state is copied into the result that outlives them.
        p.player.tickObserver = nullptr;
        r.player = p.player;
    });
    EXPECT_EQ(r.run.end, machine::RunEnd::Kind::Exited) << r.run.message;
    std::remove(path.c_str());
    return r;
}

}  // namespace k2test
