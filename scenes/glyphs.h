// The character-to-cell table that the text pager and the closing scroller
// share: where in fontStrip the glyph of a character begins.
#pragma once

#include <cstdint>

namespace kestel {

// Glyph cells are 8 pixels wide and 7 rows high; strip rows are 320 bytes apart.
inline constexpr uint16_t kGlyphWidth = 8;
inline constexpr uint16_t kGlyphRows = 7;
inline constexpr uint16_t kStripPitch = 320;

// A character with nothing to draw: the space, and any code whose cell would
// lie before the strip.
inline constexpr uint16_t kNoGlyph = 0xFFFF;

// The byte offset of the character's cell in fontStrip, or kNoGlyph.
uint16_t glyphCell(uint8_t code);

}  // namespace kestel
