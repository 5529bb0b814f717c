// The 8 x 7 glyphs and the character to cell table both scenes use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace makeassets {

// The glyph's cell as band x 40 + cell, or -1 for a space (nothing drawn).
int glyphCell(uint8_t c);
// The cell's first byte in the strip.
inline size_t glyphOffset(int cell) { return size_t(2240 * (cell / 40) + 8 * (cell % 40)); }

}  // namespace makeassets
