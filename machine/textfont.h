// The 8x16 glyphs of text mode, in code-page-437 order. They come from a
// console font read when the program is built (Debian's console-data
// default8x16, through its Unicode table), so text screens look the same on
// every host and nothing is read at run time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace machine {

using TextFont = std::array<uint8_t, 256 * 16>;

// The Unicode code point of each code-page-437 character (0 stays 0).
extern const std::array<uint16_t, 256> kCp437Unicode;

// The glyphs built in (made by tools/embed-textfont).
extern const TextFont kBuiltInTextFont;

// UTF-8 for one code-page-437 byte, as the host's terminal wants it.
std::string cp437ToUtf8(uint8_t c);

}  // namespace machine
