// Plays a MOD file through the presentation's own loader and player on the
// emulated PC and card, with no scenes: the engine behind modrender, and the
// library through which the tests and the benchmark follow the player.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/module/module_check.h"
#include "machine/core.h"
#include "machine/gus/gf1.h"

namespace kestel {
struct Presentation;
}

namespace modrender {

// The state of the song after one tick's row or tick pass.
struct TickState {
    uint64_t tick = 0;  // 0 at the first tick
    double seconds = 0; // of music when it came
    uint8_t order = 0;  // the order-list index whose pattern plays
    uint8_t row = 0;    // the row read last
    uint16_t speed = 0;
    uint16_t tempo = 0;
    int channels = 0;
    struct Channel {
        uint16_t period = 0;  // the base period, without vibrato or arpeggio
        uint16_t volume = 0;  // 0..63
        uint8_t sample = 0;   // 0 before any
    };
    std::array<Channel, 8> channel{};
};

// One line of --trace: "T <tick> O <order> R <row> S <speed> B <tempo> | <period> <volume> <sample> | ...".
// Returns its length in `out` (no newline); `out` holds at least 256 bytes.
size_t formatTrace(const TickState& s, char* out);

struct Request {
    std::string modulePath;  // as the messages name it
    // The file's bytes, read once; without them the file at modulePath.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::optional<double> seconds;  // play this long; otherwise...
    int loops = 1;                  // ...until the song has reached its end this many times
    double maxSeconds = 3600;       // a bound for songs that take very long to come round
    uint16_t cardPort = machine::kGf1DefaultPort;
    uint32_t cardMemoryBytes = machine::kGf1MaxMemoryBytes;
    std::function<void(const TickState&)> onTick;
    // The same moment with the program and the card, for a view of them.
    std::function<void(const TickState&, const kestel::Presentation&, const machine::Gf1&)> onTickWatch;
    machine::AudioSink* audio = nullptr;  // the card's output from the player's start on
    // Channels left out of the sound (bit k for channel k + 1); they go on
    // playing unheard. `liveMute`, where given, is read at every tick instead,
    // for a listener who mutes as it plays.
    uint32_t muted = 0;
    const std::atomic<uint32_t>* liveMute = nullptr;
    // Set from elsewhere, it ends the music at the next tick.
    const std::atomic<bool>* stop = nullptr;
    // A signal the program handles (host/media/signals.h, caughtSignal) ends
    // the music at the next tick, as `stop` does.
    bool stopOnSignal = false;
};

// How long the ticks took, tempo by tempo: the player's 1000 Hz clock ticks
// only at whole numbers of ticks a second, so a tempo plays at the nearest
// one below it.
struct TempoTime {
    int tempo = 0;
    uint64_t ticks = 0;
    double writtenSeconds = 0;  // at tempo x 2 / 5 ticks a second, exactly
    double playedSeconds = 0;   // as the clock gives them
};

struct Result {
    bool played = false;
    std::string error;        // why not, for the user
    uint16_t loadStatus = 0;  // the loader's word
    uint64_t ticks = 0;
    int loopsCompleted = 0;
    bool hitMaxSeconds = false;
    double seconds = 0;       // of music, from the player's start
    double outputRateHz = 0;
    std::string warning;      // something the user should know, though it played: what is cut off
    modcheck::Report report;  // what the tools say about the file
    std::vector<TempoTime> tempos;  // every tempo the song used, lowest first
    bool stopped = false;           // by Request::stop
};

Result render(const Request& request);

// The tempos that the clock plays audibly off, what they play at and what
// that does to the song's length: "" when none does.
std::string tempoWarning(const std::vector<TempoTime>& tempos);

}  // namespace modrender
