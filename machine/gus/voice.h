// One synthesizer voice of the GF1: its registers as the chip keeps them and
// the engine that turns them into samples, one output frame at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine::gf1 {

// Positions are 20.9 fixed point: a 20-bit byte (or word) address with nine
// fraction bits, 29 bits in all; every sum wraps within them.
inline constexpr uint32_t kPositionMask = (1u << 29) - 1;
// Start and end keep four of the nine fraction bits.
inline constexpr uint32_t kBoundMask = kPositionMask & ~0x1Fu;

// Voice control (register 0x00) and volume-ramp control (0x0D) bits.
inline constexpr uint8_t kStopped = 0x01;
inline constexpr uint8_t kStop = 0x02;
inline constexpr uint8_t kSixteenBit = 0x04;    // voice control only
inline constexpr uint8_t kRollover = 0x04;      // ramp control only; acts on the address engine
inline constexpr uint8_t kLoop = 0x08;
inline constexpr uint8_t kBidirectional = 0x10;
inline constexpr uint8_t kIrqEnable = 0x20;
inline constexpr uint8_t kBackward = 0x40;
inline constexpr uint8_t kIrqPending = 0x80;

struct Voice {
    uint8_t control = kStopped | kStop;
    uint16_t frequency = 0;  // bits 15-1 as stored; bit 0 is not kept
    uint32_t start = 0;      // 20.9 positions
    uint32_t end = 0;
    uint32_t position = 0;
    uint8_t rampRate = 0;
    uint8_t rampStart = 0;
    uint8_t rampEnd = 0;
    uint16_t volume = 0;     // 12 bits: exponent in 11-8, mantissa in 7-0
    uint8_t pan = 7;
    uint8_t rampControl = kStopped | kStop;

    bool running() const { return (control & (kStopped | kStop)) == 0; }
    bool ramping() const { return (rampControl & (kStopped | kStop)) == 0; }
};

// The chip's volume law: the mantissa is linear inside each octave of the
// exponent, gain = (256 + m) / 512 * 2^(e - 15). 4095 is just under unity.
double volumeGain(uint16_t volume12);

// Extra attenuation, in volume units, that a pan position puts on one side
// (k = pan for the left, 15 - pan for the right); k = 15 mutes the side.
uint16_t panAttenuation(unsigned k);

// The on-board memory as the voices fetch from it: `bytes` is 1 MB (holding
// zeros where nothing is installed) and `mask` folds the addresses the way
// the board's wiring does.
struct SampleMemory {
    const uint8_t* bytes;
    uint32_t mask;
};

// Where the voices of a block of frames add up: each frame's left and right,
// and one pair that belongs to every frame of the block, for the voices whose
// output stays the same throughout it. While `fresh`, left and right hold
// nothing yet (not even zeros): the first voice that writes frames stores them,
// and a block where none did is the caller's to clear.
struct Accumulators {
    int32_t* left;
    int32_t* right;
    int32_t steady[2] = {0, 0};
    bool fresh = false;
};

// Renders `frames` frames of one voice (at most kMaxBlock) into the
// accumulators and advances it: the position by its frequency, the volume by
// its ramp. `frame0` is the card's frame counter at the first frame; it sets
// the phase of slow ramps.
inline constexpr size_t kMaxBlock = 256;
void renderVoice(Voice& voice, unsigned number, const SampleMemory& memory, uint32_t frame0, size_t frames,
                 Accumulators& accumulators);

// The widest vectors the renderer takes where the processor has them (all
// give the same integers): for the tests, which check each against the
// frame-by-frame form. By default the widest there are.
enum class Vectors { None, Avx2, Avx512 };
void limitVectors(Vectors widest);

}  // namespace machine::gf1
