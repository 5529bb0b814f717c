// Palette fades: one step a frame, the working palette changed in place and
// uploaded at the start of the vertical retrace.
#pragma once

#include <cstdint>

namespace kestel {

struct Presentation;

void fadeToBlackStep(Presentation& p, uint8_t* working);
void fadeToWhiteStep(Presentation& p, uint8_t* working);
void fadeToPaletteStep(Presentation& p, uint8_t* working, const uint8_t* target);
// Entries 143..159 only: the text colours of the pager.
void fadeRangeToWhiteStep(Presentation& p, uint8_t* working);
void fadeRangeToPaletteStep(Presentation& p, uint8_t* working, const uint8_t* target);

inline constexpr int kTextColourFirst = 143;
inline constexpr int kTextColourCount = 17;

}  // namespace kestel
