// Small fixtures for the scenes: a glyph strip whose every cell is told apart
// by its pattern, the character table the scenes must follow, and a picture
// whose rows and columns all differ.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace scenetest {

// fontStrip with cell (band b, position k) marked by the number 40 b + k + 1
// in its top row, a diagonal below it, and its last column empty as the real
// strip's glyphs leave it.
std::vector<uint8_t> markedFontStrip();

// The cell a character should draw, as a byte offset into the strip; nothing
// for a space and for codes whose low five bits are zero.
std::optional<uint32_t> expectedCell(uint8_t code);

}  // namespace scenetest
