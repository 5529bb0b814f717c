/*
 * Builds the 256-character text font from a PC Screen Font file, and turns single code page 437
 * bytes into UTF-8. Both go through kCp437Unicode. The loader reads the whole file, and each of
 * the two format branches leaves the same facts behind: where the glyphs lie, their size and
 * number, and which glyph first claims each Unicode value. The common tail then picks a glyph for
 * each code and copies its 16 rows.
 */
#include "machine/textfont.h"

#include <zlib.h>

#include <map>
#include <vector>

namespace machine {

// IBM's code page 437, with the graphic forms of the control characters that a
// PC's text mode shows for codes 01h-1Fh and 7Fh.
const std::array<uint16_t, 256> kCp437Unicode = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Control codes come out as their pictures: 0Ah gives U+25D9, not a line break. A caller that
// wants control characters to act must handle them first.
std::string cp437ToUtf8(uint8_t c) {
    uint32_t u = kCp437Unicode[c];
    // Code 0 shows as a blank cell, so it becomes a space and no NUL gets into the text.
    if (c == 0) u = 0x20;
    std::string out;
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else {
        // Three bytes are enough, as the table holds 16-bit values. B0h is U+2591 and gives E2 96
        // 91.
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
    return out;
}

namespace {

bool readAll(const std::string& path, std::vector<uint8_t>& data) {
    // zlib passes uncompressed files through unchanged, so both plain and gzipped fonts load.
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[8192];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
    // gzread() returns 0 at the end of the data and a negative number on an error.
    bool ok = n == 0;
    gzclose(f);
    return ok;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    // Each byte is widened before the shift, so a top byte of 80h or more does not overflow a
    // signed int. The caller must make sure four bytes are there.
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
    // Stays empty when the font has no Unicode table, which the loop at the end takes as code-page
    // order.
    std::map<uint32_t, size_t> firstGlyph;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {  // PSF1
        uint8_t mode = d[2];
        height = d[3];
        glyphBytes = height;
        glyphCount = (mode & 1) ? 512 : 256;
        glyphsAt = 4;
        // For 256 glyphs of 16 bytes the table starts at 4 + 4096 = 4100.
        size_t tableAt = glyphsAt + glyphCount * glyphBytes;
        if (d.size() < tableAt) {
            error = "the console font " + path + " is truncated";
            return std::nullopt;
        }
        if (mode & 2) {
            size_t glyph = 0;
            bool inSequence = false;
            // Each entry is a 16-bit little-endian value, and a lone last byte is ignored.
            for (size_t at = tableAt; at + 1 < d.size() && glyph < glyphCount; at += 2) {
                uint16_t u = uint16_t(d[at] | d[at + 1] << 8);
                if (u == 0xFFFF) {
                    ++glyph;
                    inSequence = false;
                } else if (u == 0xFFFE) {
                    // What follows, up to the glyph's end mark, spells combined characters. Those
                    // values do not stand for the glyph by themselves, so they are skipped.
                    inSequence = true;
                } else if (!inSequence) {
                    // emplace() keeps the existing entry, so the first glyph to claim a character
                    // wins.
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
        // The two limits also keep the glyph data to at most 4096 * 64 = 262144 bytes.
        if (width != 8 || glyphCount > 4096 || glyphBytes > 64) {
            error = "the console font " + path + " is not 8 pixels wide";
            return std::nullopt;
        }
        // The header gives its own length, so the glyphs need not start at byte 32.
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
                // FFh and FEh do not occur in UTF-8, so they can mark the end of a glyph's entry
                // and the start of a sequence among encoded characters.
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
                // The lead byte tells the length. For E2 96 91 it is 3: u starts as 2, becomes 96h
                // and ends as 2591h.
                size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
                // A character cut off by the end of the file ends the table; the entries gathered
                // so far are still used.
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
    // Checked for both formats, because the copy below takes 16 rows of one byte each.
    if (height != 16) {
        error = "the console font " + path + " is not 16 lines high";
        return std::nullopt;
    }
    // Starts out all zero, so each code skipped below stays a blank cell.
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
        // Matters for a font without a table: with 128 glyphs, codes 80h and up stay blank.
        if (glyph >= glyphCount) continue;
        // Rows are stored code by code, so 41h fills bytes 410h to 41Fh.
        for (int row = 0; row < 16; ++row) font[size_t(c) * 16 + row] = d[glyphsAt + glyph * glyphBytes + row];
    }
    return font;
}

}  // namespace machine
