// The module's instruments, synthesized from nothing: drums from decaying
// oscillators and noise, the tonal instruments by adding up harmonics over a
// loop that holds a whole number of cycles, so every loop joins seamlessly.
//
// The arithmetic is plain IEEE double with a home-made sine and exponential,
// so the samples come out byte for byte the same on every build.
#pragma once

#include <cstdint>
#include <vector>

#include "host/media/exact_math.h"
#include "tools/compose-module/module.h"

namespace composer {

// The rate at which a sample plays at period p is 3546895 / p; a tonal
// sample is tuned so that period 254 plays its note A, and drums are
// meant to be struck at period 214 (C-3).
inline constexpr double kAmigaClock = 3546895.0;
inline constexpr double kRateA2 = kAmigaClock / 254;
inline constexpr double kRateC3 = kAmigaClock / 214;

Sample makeKick();
Sample makeSnare();
Sample makeClosedHat();
Sample makeOpenHat();
Sample makeCrash();
Sample makeKickCrash();
Sample makeTom();
Sample makeBass();         // A-2 sounds A1 (55 Hz)
Sample makeLead();         // A-2 sounds A4 (440 Hz)
Sample makePad(bool major);  // a whole chord on its root; A-2 sounds A3 (220 Hz)
Sample makeChip();         // a soft square for arpeggios; A-2 sounds A3
Sample makeBell();         // A-2 sounds A4

using exactmath::dexp;
using exactmath::dsin;

}  // namespace composer
