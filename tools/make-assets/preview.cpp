/*
 * Turns an asset set into PNG files. Each view is an Indexed picture: the plain ones copy or crop
 * an asset, while pagerPage and scrollerStill draw text over one with glyphs from the font strip.
 * writePreviews gathers the views in a list, then checks the sizes of each and passes it to
 * writePng, which scales it and looks up its colours. The drawing helpers read pictures and glyphs
 * at fixed offsets without checks, so the size tests in writePreviews have to come before them.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/media/png_writer.h"

#include "tools/make-assets/font.h"
#include "tools/make-assets/output.h"

namespace makeassets {

namespace {

// The pixels are width x height palette indices, and the palette is 256 entries of three 6-bit
// levels.
struct Indexed {
    int width, height;
    Bytes pixels;
    Bytes palette;
};

// Widens a DAC level of 0..63 to 8 bits. The added 31 rounds to nearest: 63 gives exactly 255, and
// 32 gives 8191 / 63 = 130.
uint8_t eightBit(uint8_t v) { return uint8_t((v * 255 + 31) / 63); }

bool writePng(const std::string& path, const Indexed& pic, int scale, bool aspect, std::string& error) {
    int w = pic.width * scale;
    // On a 4:3 monitor the 200 rows of mode 13h fill what 240 square rows would.
    int h = aspect ? pic.height * scale * 6 / 5 : pic.height * scale;
    Bytes rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        // The source row follows from the final height, so scale and stretch are one step. For 200
        // rows at scale 1 with the stretch, h is 240: rows 0 and 1 both read row 0, and row 239
        // reads row 199.
        int sy = y * pic.height / h;
        for (int x = 0; x < w; ++x) {
            uint8_t v = pic.pixels[size_t(sy) * pic.width + x / scale];
            for (int k = 0; k < 3; ++k) rgb[(size_t(y) * w + x) * 3 + k] = eightBit(pic.palette[v * 3 + k]);
        }
    }
    return host::writePng(path, w, h, rgb.data(), error);
}

Bytes crop(const Bytes& pic, int width, int x0, int y0, int w, int h) {
    Bytes out;
    // A picture that is too short gives an empty result, which the size check in writePreviews
    // then reports.
    if (pic.size() < size_t(width) * (y0 + h)) return out;
    for (int y = y0; y < y0 + h; ++y) out.insert(out.end(), pic.begin() + y * width + x0, pic.begin() + y * width + x0 + w);
    return out;
}

// The pager page as it stands once revealed: glyph pixels add 32 to the
// panel colour, and the reveal has brought those colours to white.
Indexed pagerPage(const AssetSet& s, int page) {
    Indexed pic{320, 200, s.pagerPicture, s.pagerPalette};
    for (int i = 143; i < 160; ++i)
        for (int k = 0; k < 3; ++k) pic.palette[i * 3 + k] = 63;
    for (int l = 0; l < 23; ++l)
        for (int col = 0; col < 15; ++col) {
            int cell = glyphCell(s.pagerText[size_t(page) * 345 + l * 15 + col]);
            if (cell < 0) continue;
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 8; ++x) {
                    uint8_t g = s.fontStrip[glyphOffset(cell) + 320 * y + x];
                    if (!g) continue;
                    // The text block starts at column 13, row 8. A strip value of 1 adds 32, so
                    // panel colour 112 becomes 144 and 127 becomes 159, both among the entries set
                    // to white above.
                    uint8_t& p = pic.pixels[size_t(8 + 8 * l + y) * 320 + 13 + 8 * col + x];
                    p = uint8_t(p + g + 31);
                }
        }
    return pic;
}

// One still of the closing scroller: lines of text with their shadow over
// the logo, laid out as the scene lays them.
Indexed scrollerStill(const AssetSet& s, size_t firstLine) {
    Indexed pic{320, 200, Bytes(64000, 0), s.scrollerPalette};
    Bytes text(64000, 0);
    size_t at = 0;
    // A zero byte ends a skipped line, and the loop's own step then moves past it, so reading
    // resumes on the first character of the next line.
    for (size_t skip = 0; skip < firstLine && at < s.scrollerText.size(); ++at)
        if (s.scrollerText[at] == 0) ++skip;
    for (int band = 1; band < 24 && at < s.scrollerText.size(); ++band) {
        int column = 0;
        for (; at < s.scrollerText.size(); ++at) {
            uint8_t c = s.scrollerText[at];
            if (c == 0 || c == '@') {
                ++at;
                break;
            }
            int cell = glyphCell(c);
            if (cell >= 0)
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < 8; ++x) {
                        uint8_t g = s.fontStrip[glyphOffset(cell) + 320 * y + x];
                        if (!g) continue;
                        size_t o = size_t(band * 8 + y) * 320 + column + x;
                        text[o] = g;
                        // The shadow lies one row down and one pixel right, 320 + 1. Glyph pixels
                        // there are drawn later and overwrite it, so text stays in front of
                        // shadow.
                        text[o + 321] = uint8_t(g + 1);
                    }
            // A character without a glyph still takes its eight pixels, as a blank.
            column += 8;
        }
    }
    for (int y = 8; y < 192; ++y)
        for (int x = 0; x < 320; ++x) pic.pixels[y * 320 + x] = text[y * 320 + x];
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 198; ++x) {
            uint8_t& p = pic.pixels[(63 + y) * 320 + 61 + x];
            // Text pixels of 1 and their shadow of 2 stay in front; the logo replaces everything
            // else in its 198 x 75 box.
            if (p != 1 && p != 2) p = s.scrollerLogo[y * 198 + x];
        }
    return pic;
}

}  // namespace

bool writePreviews(const std::string& dir, const AssetSet& s, int scale, bool aspect, std::string& error) {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot make the folder " + dir + ": " + ec.message();
        return false;
    }
    auto path = [&](const std::string& name) { return (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name; };
    Bytes fontPalette(768, 0);
    fontPalette[0] = 4, fontPalette[1] = 6, fontPalette[2] = 12;
    fontPalette[3] = fontPalette[4] = fontPalette[5] = 63;
    struct Item {
        std::string name;
        Indexed pic;
    };
    std::vector<Item> items = {
        {"opening.png", {320, 200, s.openingPicture, s.openingPalette}},
        {"pager.png", {320, 200, s.pagerPicture, s.pagerPalette}},
        {"pager-figure.png", {180, 200, crop(s.pagerPicture, 320, 140, 0, 180, 200), s.pagerPalette}},
        {"logo.png", {198, 75, s.scrollerLogo, s.scrollerPalette}},
        {"font.png", {320, 14, s.fontStrip, fontPalette}},
    };
    // The composed views read the glyphs and texts by their fixed layout.
    bool glyphsOk = s.fontStrip.size() == 320 * 14;
    if (glyphsOk && s.scrollerLogo.size() == 198 * 75 && s.scrollerPalette.size() == 768)
        items.push_back({"scroller.png", scrollerStill(s, 0)});
    // pagerPage reads nine pages of 345 characters, 23 lines of 15, so the text must be exactly
    // that long.
    if (glyphsOk && s.pagerText.size() == 9 * 345 && s.pagerPicture.size() == 64000 && s.pagerPalette.size() == 768)
        for (int page = 0; page < 9; ++page)
            items.push_back({"pager-page" + std::to_string(page + 1) + ".png", pagerPage(s, page)});
    for (const Item& it : items) {
        size_t want = size_t(it.pic.width) * it.pic.height;
        // writePng does no bounds checks. With 768 palette bytes even index 255 is covered, its
        // last byte being 767.
        if (it.pic.pixels.size() != want || it.pic.palette.size() != 768) {
            error = it.name + ": the asset has the wrong size to preview";
            return false;
        }
        if (!writePng(path(it.name), it.pic, scale, aspect, error)) return false;
    }
    return true;
}

}  // namespace makeassets
