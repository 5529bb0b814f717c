/*
 * Turns a console font file into 256 cells of 16 bytes each, one byte per pixel row. The whole
 * file is read into memory first, then its leading bytes select one of two header layouts. Both
 * branches fill the same variables for glyph count, size and position, plus a map from Unicode to
 * glyph number, so the final copy loop works alike for either layout.
 */
#include "tools/embed-textfont/psf.h"

#include <zlib.h>

#include <map>
#include <vector>

namespace embedtextfont {

using machine::kCp437Unicode;
using machine::TextFont;

namespace {

// gzread hands uncompressed files through unchanged, so both kinds take this path. It returns 0 at
// the end of the data and a negative number on an error, which is why the last n decides success.
bool readAll(const std::string& path, std::vector<uint8_t>& data) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[8192];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
    bool ok = n == 0;
    gzclose(f);
    return ok;
}

// The caller must make sure that four bytes exist at this offset; the 32-byte size test covers the
// header fields up to offset 28.
uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

}  // namespace

std::optional<TextFont> loadTextFont(const std::string& path, std::string& error) {
    std::vector<uint8_t> d;
    if (!readAll(path, d)) {
        error = "cannot read the console font " + path;
        return std::nullopt;
    }
    size_t glyphCount = 0, glyphBytes = 0, height = 0, glyphsAt = 0;
    // emplace keeps an existing entry, so a character listed under several glyphs stays with the
    // lowest-numbered one.
    std::map<uint32_t, size_t> firstGlyph;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {  // PSF1
        uint8_t mode = d[2];
        height = d[3];
        glyphBytes = height;
        glyphCount = (mode & 1) ? 512 : 256;
        glyphsAt = 4;
        size_t tableAt = glyphsAt + glyphCount * glyphBytes;
        if (d.size() < tableAt) {
            error = "the console font " + path + " is truncated";
            return std::nullopt;
        }
        if (mode & 2) {
            size_t glyph = 0;
            bool inSequence = false;
            // Entries are 16-bit little-endian, and 0xFFFF ends the list of the current glyph.
            // Testing at + 1 keeps a stray last byte from being read as half an entry.
            for (size_t at = tableAt; at + 1 < d.size() && glyph < glyphCount; at += 2) {
                uint16_t u = uint16_t(d[at] | d[at + 1] << 8);
                if (u == 0xFFFF) {
                    ++glyph;
                    inSequence = false;
                } else if (u == 0xFFFE) {
                    // What follows up to the next 0xFFFF spells multi-character sequences, which
                    // must not be mapped as single characters.
                    inSequence = true;
                } else if (!inSequence) {
                    firstGlyph.emplace(u, glyph);
                }
            }
        }
    } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {  // PSF2
        uint32_t headerSize = le32(d, 8), flags = le32(d, 12);
        glyphCount = le32(d, 16);
        glyphBytes = le32(d, 20);
        height = le32(d, 24);
        uint32_t width = le32(d, 28);
        if (width != 8 || glyphCount > 4096 || glyphBytes > 64) {
            error = "the console font " + path + " is not 8 pixels wide";
            return std::nullopt;
        }
        glyphsAt = headerSize;
        size_t tableAt = glyphsAt + glyphCount * glyphBytes;
        if (d.size() < tableAt) {
            error = "the console font " + path + " is truncated";
            return std::nullopt;
        }
        if (flags & 1) {
            size_t glyph = 0;
            bool inSequence = false;
            size_t at = tableAt;
            while (at < d.size() && glyph < glyphCount) {
                uint8_t b = d[at];
                // 0xFF and 0xFE never occur in UTF-8, so they can serve as end and sequence marks
                // between the encoded characters.
                if (b == 0xFF) {
                    ++glyph;
                    inSequence = false;
                    ++at;
                    continue;
                }
                if (b == 0xFE) {
                    inSequence = true;
                    ++at;
                    continue;
                }
                uint32_t u;
                // The lead byte gives the length: E2 96 88 has 14 in its top four bits, so three
                // bytes, and decodes as 2, then 0x96, then 0x2588.
                size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
                if (at + len > d.size()) break;
                u = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
                for (size_t i = 1; i < len; ++i) u = (u << 6) | (d[at + i] & 0x3F);
                if (!inSequence) firstGlyph.emplace(u, glyph);
                at += len;
            }
        }
    } else {
        error = "the console font " + path + " is not in PC Screen Font format";
        return std::nullopt;
    }
    if (height != 16) {
        error = "the console font " + path + " is not 16 lines high";
        return std::nullopt;
    }
    // Starts zeroed, so every code skipped below stays a blank cell.
    TextFont font{};
    for (int c = 0; c < 256; ++c) {
        size_t glyph;
        if (firstGlyph.empty()) {
            glyph = size_t(c);  // no table: assume the font is in code-page order
        } else {
            uint32_t u = kCp437Unicode[c];
            if (c == 0) continue;  // code 0 is a blank cell
            auto it = firstGlyph.find(u);
            if (it == firstGlyph.end()) continue;
            glyph = it->second;
        }
        if (glyph >= glyphCount) continue;
        for (int row = 0; row < 16; ++row) font[size_t(c) * 16 + row] = d[glyphsAt + glyph * glyphBytes + row];
    }
    return font;
}

}  // namespace embedtextfont
