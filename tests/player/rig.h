// Plays a small module on a real emulated PC with a card: the program's own
// loader and player, the timer interrupt through the vector table, and a log of
// every card register the player writes, by timer interrupt.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/mod_writer.h"

namespace k2test {

struct CardWrite {
    uint64_t interrupt = 0;  // timer interrupts since startPlayer, 0 before the first
    uint8_t voice = 0;
    uint8_t reg = 0;
    uint16_t value = 0;
    bool word = false;
};

struct TickSnapshot {
    uint64_t interrupt = 0;  // the interrupt this tick came on
    uint16_t speed = 0, tickCounter = 0, patternRow = 0, songPosition = 0, songTurns = 0;
    uint8_t playingOrder = 0, lastRow = 0, tempo = 0, breakRow = 0, patternDelay = 0;
    uint32_t tickStep = 0, rowCursor = 0;
    std::array<kestel::ChannelState, 8> channels{};
};

struct PlayOptions {
    int ticks = 16;
    machine::MachineOptions machine = pcOptions(true);
    // The module sits this many bytes into the file, behind filler bytes.
    uint32_t fileOffset = 0;
    // frequencyTable[p] = p for every period the table covers, so that the
    // period a pass sends shows in `frequency`.
    bool identityFrequencies = true;
    std::optional<uint16_t> masterVolume;
    bool start = true;
    std::function<void(kestel::Presentation&, machine::Machine&)> beforeLoad;
    std::function<void(kestel::Presentation&, machine::Machine&)> afterLoad;
};

// The DOS blocks the program owns now (its own block first).
size_t blocksOwned(machine::Machine& m);
// Fills every free DOS block with `value`, so that bytes the loader does not
// write itself show up.
void dirtyFreeMemory(machine::Machine& m, uint8_t value = 0x77);

struct PlayResult {
    std::unique_ptr<machine::Machine> machine;
    machine::RunResult run;
    bool loaded = false;
    kestel::ModuleModel module;
    kestel::PlayerState player;  // as stopPlayer left it
    std::vector<TickSnapshot> ticks;
    std::vector<CardWrite> loadWrites;  // card writes of loadModule
    std::vector<CardWrite> card;        // card writes from startPlayer on
    std::vector<uint8_t> patternStore;  // the block's bytes after the load

    // The card writes of one interrupt, or of one voice and register.
    std::vector<CardWrite> inInterrupt(uint64_t n) const;
    std::vector<CardWrite> of(uint8_t voice, uint8_t reg) const;
    // The interrupt of tick t (0-based).
    uint64_t tickInterrupt(size_t t) const { return ticks.at(t).interrupt; }
};

PlayResult play(const ModFile& mod, PlayOptions options = {});
PlayResult playBytes(const std::vector<uint8_t>& file, PlayOptions options = {});

// A module with one sample and one pattern, every cell empty.
ModFile oneSampleModule(size_t sampleBytes = 2000);

}  // namespace k2test
