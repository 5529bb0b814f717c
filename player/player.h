// The module model that the loader fills, the player's state and its record of
// each channel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/pc.h"

namespace kestel {

struct Presentation;

// Where each sample lies in the card's memory and how it loops (one entry per
// sample number 1..31, entry i - 1 for sample i).
struct SampleTable {
    std::array<uint32_t, 31> cardStart{};
    std::array<uint16_t, 31> sampleLength{};
    std::array<uint16_t, 31> sampleVolume{};
    std::array<uint16_t, 31> finetune{};
    std::array<uint16_t, 31> loopStart{};
    std::array<uint16_t, 31> loopLength{};
};

struct ModuleModel {
    uint8_t thirtyOneSamples = 0;
    uint16_t channelCount = 4;
    uint8_t songLength = 0;
    uint8_t restartPosition = 0;
    std::array<uint8_t, 128> orderList{};
    uint16_t patternStore = 0;  // segment of the DOS block holding every pattern
    uint8_t* patterns = nullptr;  // the same block's bytes, for the row pass
    uint32_t patternStoreBytes = 0;
    SampleTable sampleTable;
    uint16_t loadStatus = 0;    // 0 loaded, 1 no file, 2 not a playable module, 3 no memory
    uint16_t fileHandle = 0;
    uint16_t stagingBuffer = 0;
    uint16_t nextCardAddressLow = 0;
    uint8_t nextCardAddressHigh = 0;
    uint32_t cardMemoryBytes = 0;  // what the loader found installed on the card
};

// What the loader reports in loadStatus.
enum LoadStatus : uint16_t {
    kLoaded = 0,
    kNoFile = 1,
    kNotPlayable = 2,
    kNoMemory = 3,
};

struct ChannelState {
    uint32_t sampleStart = 0;
    uint16_t frequency = 0;
    uint16_t volume = 0;
    uint16_t previousVolume = 0;
    uint16_t finetuneRow = 0;
    uint16_t loopStart = 0;
    uint16_t loopLength = 0;
    uint16_t sampleEnd = 0;
    uint16_t period = 0;
    uint8_t effect = 0;
    uint8_t effectParam = 0;
    uint8_t vibratoPosition = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoSpeed = 0;  // kept in the high nibble
    uint16_t portaTarget = 0;
    uint8_t portaSpeed = 0;
    uint16_t rowTick = 0;
    uint8_t sampleNumber = 0;
    uint8_t previousSample = 0;
    std::array<uint16_t, 3> arpeggioPeriods{};
    uint16_t arpeggioStep = 0;
    uint16_t trigger = 0;
    uint16_t voiceMode = 0;
    uint16_t sampleOffset = 0;
};

// What the next card update does for a channel (ChannelState::trigger).
enum Trigger : uint16_t {
    kTriggerNone = 0,
    kTriggerSample = 1,  // a sample was named without a note
    kTriggerNote = 2,    // start or restart the note
};

// Where the song and its clock stand before the first tick. A fresh
// PlayerState starts here, resetSongState puts the song's counters back and
// startPlayer the clock's.
namespace songStart {
inline constexpr uint16_t kSpeed = 6;
inline constexpr uint16_t kTickCounter = 1;    // the first tick is a row time
inline constexpr uint16_t kPatternRow = 64;    // past the last row: the first row time takes order 0
inline constexpr uint16_t kSongPosition = 0;
inline constexpr uint8_t kTempo = 125;
inline constexpr uint32_t kTickStep = 0x0CCCCCCC;  // 50 ticks a second, tickStepFor(2 * 125 / 5)
// Well past the card passes, so that they wait for the first tick.
inline constexpr uint16_t kInterruptsSinceTick = 20;
}  // namespace songStart

struct PlayerState {
    uint16_t port = 0;               // the player's own copy of the card's base port
    uint32_t moduleFileOffset = 0;
    uint16_t speed = songStart::kSpeed;
    uint16_t tickCounter = songStart::kTickCounter;
    uint16_t patternRow = songStart::kPatternRow;
    uint16_t songPosition = songStart::kSongPosition;  // shared with the scenes, read and written whole
    uint8_t breakRow = 0;
    uint32_t rowCursor = 0;          // byte offset into the pattern store
    uint8_t patternDelay = 0;
    bool patternDelayArmed = false;
    uint32_t tickStep = songStart::kTickStep;
    uint32_t tickPhase = 0;
    uint16_t interruptsSinceTick = songStart::kInterruptsSinceTick;
    uint16_t masterVolume = 0;       // shared with the shutdown path
    pc::FarPtr savedTimerHandler;
    bool running = false;            // between startPlayer and stopPlayer
    std::array<ChannelState, 8> channels{};

    // Where the song is, for anyone who follows it tick by tick: the order-list
    // index whose pattern plays, the row read last and the last tempo set.
    uint8_t playingOrder = 0;
    uint8_t lastRow = 0;
    uint8_t tempo = songStart::kTempo;
    uint32_t rowsRead = 0;  // counts every row read, so a follower can tell a row tick
    // How often the song has come round: gone on to an entry at or before the
    // one that played (the wrap to the restart, a jump back). Written by the
    // interrupt, read whole by the scenes' cue waits.
    uint16_t songTurns = 0;
    // Called after each tick's row or tick pass, inside the timer interrupt;
    // empty in the presentation. Tools and tests follow the music with it.
    std::function<void(Presentation&)> tickObserver;
};

// Loading (the module appended to the executable). True when loaded; otherwise
// loadStatus says why not.
bool loadModule(Presentation& p, pc::FarPtr fileName);
void freeModule(Presentation& p);

// The 1000 Hz clock.
void startPlayer(Presentation& p);
void stopPlayer(Presentation& p);
// The handler behind the timer vector while the player runs.
void timerInterrupt(Presentation& p);

}  // namespace kestel
