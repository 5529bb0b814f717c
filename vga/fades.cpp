/*
 * Moves palette components a little toward black, white or a target on each call, then uploads the
 * changed entries at the next retrace. The caller owns the working palette and calls once a frame
 * until the fade is done.
 */
#include "vga/fades.h"

#include "startup/program.h"

namespace kestel {

namespace {

// All the arithmetic comes before the wait, so the upload is one burst at the
// top of the vertical blanking interval.
template <typename Rule>
void step(Presentation& p, uint8_t* working, int first, int count, Rule rule) {
    // The index counts bytes of the whole palette, so working and target stay aligned: entries 143
    // to 159 are bytes 429 to 479.
    for (int i = first * 3; i < (first + count) * 3; ++i) working[i] = rule(i);
    waitForRetrace(p);
    uploadPalette(p, uint8_t(first), uint16_t(count), working + first * 3);
}

}  // namespace

void fadeToBlackStep(Presentation& p, uint8_t* w) {
    step(p, w, 0, 256, [w](int i) { return int8_t(w[i]) > 0 ? uint8_t(w[i] - 1) : w[i]; });
}

void fadeToWhiteStep(Presentation& p, uint8_t* w) {
    // Steps of two end at 62 or 63, within the DAC's six bits: 60 becomes 62, 61 becomes 63.
    step(p, w, 0, 256, [w](int i) { return int8_t(w[i]) < 62 ? uint8_t(w[i] + 2) : w[i]; });
}

void fadeToPaletteStep(Presentation& p, uint8_t* w, const uint8_t* t) {
    step(p, w, 0, 256, [w, t](int i) { return w[i] != t[i] ? uint8_t(w[i] - 1) : w[i]; });
}

void fadeRangeToWhiteStep(Presentation& p, uint8_t* w) {
    step(p, w, kTextColourFirst, kTextColourCount,
         [w](int i) { return int8_t(w[i]) < 62 ? uint8_t(w[i] + 2) : w[i]; });
}

void fadeRangeToPaletteStep(Presentation& p, uint8_t* w, const uint8_t* t) {
    // Components at or below the target stay as they are.
    step(p, w, kTextColourFirst, kTextColourCount,
         [w, t](int i) { return int8_t(w[i]) > int8_t(t[i]) ? uint8_t(w[i] - 1) : w[i]; });
}

}  // namespace kestel
