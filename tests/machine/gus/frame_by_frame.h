// The card's datapath one output frame at a time, written the plain way: each
// frame's steps in turn, the form the renderer's shortcuts (halted voices
// summed once, stretches between bounds and ramp steps mixed together) must
// equal bit for bit, voice state included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/gus/datapath.h"
#include "machine/gus/voice.h"

namespace gustest::frame_by_frame {

using namespace machine::gf1;
using namespace machine::gf1::datapath;

template <bool Wide>
inline void render(Voice& v, unsigned number, const SampleMemory& m, uint32_t frame0, size_t frames, int32_t* acc) {
    const unsigned panK = v.pan & 0x0F;
    SideGain left = sideGain(v.volume, panK), right = sideGain(v.volume, 15 - panK);
    const uint32_t increment = uint32_t(v.frequency) >> 1;
    uint32_t position = v.position;
    bool moving = v.running();
    const bool bounded = moving || (v.control & kIrqEnable);

    // Slow ramps step once every 8, 64 or 512 frames, on the frame whose low
    // counter bits match the inverted voice number, so that voices at the same
    // rate do not all step together.
    const unsigned k = v.rampRate >> 6;
    const uint32_t stepMask = (1u << (3 * k)) - 1;
    const uint32_t phase = ~uint32_t(number) & stepMask;

    for (size_t i = 0; i < frames; ++i) {
        int32_t s = interpolated<Wide>(m, position);
        acc[2 * i] += (s * left.multiplier) >> left.shift;
        acc[2 * i + 1] += (s * right.multiplier) >> right.shift;
        if (bounded) {
            position = stepPosition(v, position, increment, moving);
            moving = v.running();
        }
        if (v.ramping() && ((frame0 + uint32_t(i)) & stepMask) == phase && stepVolume(v)) {
            left = sideGain(v.volume, panK);
            right = sideGain(v.volume, 15 - panK);
        }
    }
    v.position = position;
}

// The frame-by-frame form of machine::gf1::renderVoice.
inline void renderVoice(Voice& voice, unsigned number, const SampleMemory& memory, uint32_t frame0, size_t frames,
                        int32_t* accumulators) {
    if (voice.control & kSixteenBit) render<true>(voice, number, memory, frame0, frames, accumulators);
    else render<false>(voice, number, memory, frame0, frames, accumulators);
}

}  // namespace gustest::frame_by_frame
