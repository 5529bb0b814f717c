// A console font in PC Screen Font format (PSF 1 or 2, gzip-compressed or
// not), its glyphs put in code-page-437 order through its Unicode table.
#pragma once

#include <optional>
#include <string>

#include "machine/textfont.h"

namespace embedtextfont {

// Reads the font; on failure returns nothing and says why in `error`.
std::optional<machine::TextFont> loadTextFont(const std::string& path, std::string& error);

}  // namespace embedtextfont
