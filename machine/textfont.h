// The 8x16 glyphs of text mode, taken from a console font in PC Screen Font
// format (gzip-compressed) through its Unicode table, in code-page-437 order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace machine {

using TextFont = std::array<uint8_t, 256 * 16>;

inline constexpr const char* kDefaultFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

// The Unicode code point of each code-page-437 character (0 stays 0).
extern const std::array<uint16_t, 256> kCp437Unicode;

// Reads the font; on failure returns nothing and says why in `error`.
std::optional<TextFont> loadTextFont(const std::string& path, std::string& error);

// UTF-8 for one code-page-437 byte, as the host's terminal wants it.
std::string cp437ToUtf8(uint8_t c);

}  // namespace machine
