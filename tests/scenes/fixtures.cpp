/*
 * Builds a synthetic glyph strip and, separately, maps character codes to byte offsets in that
 * same layout, two bands of 40 cells in rows of 320 bytes, so a test can tell which cell was
 * drawn.
 */
#include "tests/scenes/fixtures.h"

#include <map>

namespace scenetest {

std::vector<uint8_t> markedFontStrip() {
    std::vector<uint8_t> strip(320 * 14, 0);
    for (int band = 0; band < 2; ++band) {
        for (int k = 0; k < 40; ++k) {
            uint8_t* cell = &strip[size_t(2240 * band + 8 * k)];
            int mark = 40 * band + k + 1;
            // Marks run from 1 to 80, so seven bits suffice and no top row is blank; mark 41 (band
            // 1, k 0) sets columns 0, 3 and 5.
            for (int bit = 0; bit < 7; ++bit)
                if (mark & (1 << bit)) cell[bit] = 1;
            for (int row = 1; row < 7; ++row) cell[320 * row + (row - 1)] = 1;
        }
    }
    return strip;
}

std::optional<uint32_t> expectedCell(uint8_t code) {
    static const std::map<uint8_t, std::pair<int, int>> listed = {
        {'!', {0, 26}}, {'?', {0, 27}}, {'.', {0, 28}}, {',', {0, 29}}, {'1', {0, 30}}, {'2', {0, 31}},
        {'3', {0, 32}}, {'4', {0, 33}}, {'5', {0, 34}}, {'6', {0, 35}}, {'7', {0, 36}}, {'8', {0, 37}},
        {'9', {0, 38}}, {'0', {0, 39}}, {'-', {1, 0}},  {'/', {1, 1}},  {'(', {1, 2}},  {')', {1, 3}},
        {';', {1, 4}},  {':', {1, 5}},  {'\'', {1, 6}},
    };
    if (code == ' ') return std::nullopt;
    // Must precede the five-bit rule: '!' (0x21) would otherwise fold to offset 0, the cell of
    // 'A', instead of 208.
    if (auto it = listed.find(code); it != listed.end())
        return uint32_t(2240 * it->second.first + 8 * it->second.second);
    // Letters of either case and every other code: the low five bits, less one.
    if ((code & 31) == 0) return std::nullopt;
    return uint32_t(8 * ((code & 31) - 1));
}

}  // namespace scenetest
