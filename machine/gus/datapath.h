// The steps the GF1's datapath makes for one voice in one output frame: its
// gain per side, the samples it fetches and blends, the address engine and
// the volume ramp. The renderer runs them frame by frame where anything but
// an even advance happens; the tests run them on every frame as the
// reference.
#pragma once

#include <cstdint>

#include "machine/gus/voice.h"

namespace machine::gf1::datapath {

// One side's gain as the datapath applies it: the interpolated sample times
// (256 + mantissa), shifted right by 9 and then by (15 - exponent). Both
// shifts are floors, so they fold into one.
struct SideGain {
    int32_t multiplier = 0;
    int32_t shift = 0;
};

inline SideGain sideGain(uint16_t volume, unsigned k) {
    if (k >= 15) return {};
    int32_t v = int32_t(volume & 0xFFF) - int32_t(panAttenuation(k));
    if (v < 0) v = 0;
    return SideGain{256 + (v & 0xFF), 24 - (v >> 8)};
}

// Physical byte address of word address A of a 16-bit voice: the top two bits
// pick the 256 KB bank and the word never leaves it.
inline uint32_t wordToByte(uint32_t a) { return (a & 0xC0000) | ((a & 0x1FFFF) << 1); }

template <bool Wide>
inline int32_t sampleAt(const SampleMemory& m, uint32_t address) {
    if constexpr (Wide) {
        uint32_t b = wordToByte(address & 0xFFFFF);
        return int16_t(uint16_t(m.bytes[b & m.mask] | m.bytes[(b + 1) & m.mask] << 8));
    } else {
        return int32_t(int8_t(m.bytes[address & m.mask])) * 256;
    }
}

// The output always blends the sample under the position with the next one
// in memory order, whatever the direction, with eight fraction bits.
template <bool Wide>
inline int32_t interpolated(const SampleMemory& m, uint32_t position) {
    uint32_t a = position >> 9;
    int32_t s0 = sampleAt<Wide>(m, a);
    int32_t s1 = sampleAt<Wide>(m, (a + 1) & 0xFFFFF);
    int32_t f = int32_t((position >> 1) & 0xFF);
    return ((s0 * (256 - f)) >> 8) + ((s1 * f) >> 8);
}

// One step of the address engine. Returns the new position; updates the
// control bits (stopped, direction, interrupt pending). A voice that is
// halted still makes the bound test, so its interrupt keeps firing, but it
// does not move.
inline uint32_t stepPosition(Voice& v, uint32_t position, uint32_t increment, bool moving) {
    bool backward = v.control & kBackward;
    uint32_t q = (backward ? position - increment : position + increment) & kPositionMask;
    // Strict tests: a position that lands exactly on a bound is still played.
    bool crossed = backward ? q < v.start : q > v.end;
    if (!crossed) return moving ? q : position;
    if (v.control & kIrqEnable) v.control |= kIrqPending;
    if (!moving) return position;
    if (v.control & kLoop) {
        if (v.control & kBidirectional) {
            v.control ^= kBackward;
            return (backward ? v.start + (v.start - q) : v.end - (q - v.end)) & kPositionMask;
        }
        // The overshoot is kept, so a loop stays in phase however long it runs.
        return (backward ? v.end - (v.start - q) : v.start + (q - v.end)) & kPositionMask;
    }
    if (v.rampControl & kRollover) return q;
    // A one-shot stops where it last was, not on the bound.
    v.control |= kStopped;
    return position;
}

// One step of the volume ramp: the same engine on 12-bit values, which wrap
// rather than clamp. Returns whether the volume changed.
inline bool stepVolume(Voice& v) {
    uint32_t increment = v.rampRate & 0x3F;
    bool down = v.rampControl & kBackward;
    uint32_t low = uint32_t(v.rampStart) << 4, high = uint32_t(v.rampEnd) << 4;
    uint32_t w = (down ? uint32_t(v.volume) - increment : uint32_t(v.volume) + increment) & 0xFFF;
    bool crossed = down ? w < low : w > high;
    uint16_t before = v.volume;
    if (!crossed) {
        v.volume = uint16_t(w);
    } else {
        if (v.rampControl & kIrqEnable) v.rampControl |= kIrqPending;
        if (v.rampControl & kLoop) {
            if (v.rampControl & kBidirectional) {
                v.rampControl ^= kBackward;
                v.volume = uint16_t((down ? low + (low - w) : high - (w - high)) & 0xFFF);
            } else {
                v.volume = uint16_t((down ? high - (low - w) : low + (w - high)) & 0xFFF);
            }
        } else {
            // The ramp ends on its last value inside the bounds.
            v.rampControl |= kStopped;
        }
    }
    return v.volume != before;
}

}  // namespace machine::gf1::datapath
