#include "scenes/glyphs.h"

#include <array>

namespace kestel {

namespace {

constexpr uint16_t cell(int band, int k) { return uint16_t(2240 * band + 8 * k); }

constexpr std::array<uint16_t, 256> buildTable() {
    std::array<uint16_t, 256> t{};
    for (int code = 0; code < 256; ++code) {
        // Letters of either case, and every code without a cell of its own,
        // take the cell of their low five bits. A code whose low five bits are
        // zero would land one cell before the strip, so it draws nothing.
        t[code] = (code & 31) == 0 ? kNoGlyph : cell(0, (code & 31) - 1);
    }
    t['!'] = cell(0, 26);
    t['?'] = cell(0, 27);
    t['.'] = cell(0, 28);
    t[','] = cell(0, 29);
    for (int d = 1; d <= 9; ++d) t['0' + d] = cell(0, 29 + d);
    t['0'] = cell(0, 39);
    t['-'] = cell(1, 0);
    t['/'] = cell(1, 1);
    t['('] = cell(1, 2);
    t[')'] = cell(1, 3);
    t[';'] = cell(1, 4);
    t[':'] = cell(1, 5);
    t['\''] = cell(1, 6);
    t[' '] = kNoGlyph;
    return t;
}

constexpr std::array<uint16_t, 256> kGlyphCells = buildTable();

}  // namespace

uint16_t glyphCell(uint8_t code) { return kGlyphCells[code]; }

}  // namespace kestel
