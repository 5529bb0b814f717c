/*
 * Tests a set of generated pictures, palettes, glyphs and texts against the sizes, colours and
 * layouts the scenes depend on, and returns the broken properties as messages. checkAssets passes
 * one Checker over the assets in turn; the helpers append to its shared problems list and carry
 * on, so one run can report faults in several assets. Length is tested before contents, because
 * the later steps index straight into the bytes. A scan for bad pixels or characters ends at its
 * first hit, which keeps one broken asset from flooding the list.
 */
#include "tools/make-assets/rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace makeassets {

namespace {

// The contrast of two DAC colours as WCAG 2 measures it, from their relative
// luminances: 1 for the same light, 21 for black and white.
double relativeLuminance(const uint8_t* rgb) {
    // The components are first turned into linear light, since only linear values may be weighted
    // and added.
    double l[3];
    for (int k = 0; k < 3; ++k) {
        // DAC components run from 0 to 63, so 63 becomes 1.0. The scroller's text grey, 45 in each
        // component, becomes 0.714 and ends as a luminance of about 0.47.
        double c = rgb[k] / 63.0;
        l[k] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
}

double contrastRatio(const uint8_t* a, const uint8_t* b) {
    double la = relativeLuminance(a), lb = relativeLuminance(b);
    // Putting the larger luminance on top makes the order of a and b irrelevant and the result at
    // least 1. The 0.05 also keeps the divisor above zero when the darker colour is pure black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What large text needs to be readable on its background.
constexpr double kTextOverLogoContrast = 3.0;

// A picture is one byte per pixel, 64000 in all; a palette is 256 entries of three components.
constexpr size_t kPicture = 320 * 200, kPalette = 768;

// Neither this nor entryIs tests the index, so the palette must be known to have its full 768
// bytes before either is called.
std::string rgbText(const Bytes& pal, int i) {
    char b[40];
    std::snprintf(b, sizeof b, "(%d, %d, %d)", pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]);
    return b;
}

bool entryIs(const Bytes& pal, int i, int r, int g, int b) {
    return pal[i * 3] == r && pal[i * 3 + 1] == g && pal[i * 3 + 2] == b;
}

struct Checker {
    std::vector<std::string> problems;
    void fail(const std::string& what) { problems.push_back(what); }

    // The result guards the caller's indexing: on a wrong length the message is added here and the
    // caller skips its content checks.
    bool size(const char* name, const Bytes& b, size_t want) {
        if (b.size() == want) return true;
        fail(std::string(name) + ": " + std::to_string(b.size()) + " bytes, must be exactly " + std::to_string(want));
        return false;
    }

    void palette(const char* name, const Bytes& pal) {
        if (!size(name, pal, kPalette)) return;
        for (int i = 0; i < 768; ++i)
            if (pal[i] > 63) {
                // The loop walks components, not entries, so i / 3 recovers the entry: byte 400
                // belongs to entry 133.
                fail(std::string(name) + ": entry " + std::to_string(i / 3) + " has a component " +
                     std::to_string(pal[i]) + "; the DAC takes 0..63 only");
                // One message per palette is enough; a palette scaled to 0..255 by mistake would
                // otherwise give hundreds.
                return;
            }
    }

    void entry(const char* name, const Bytes& pal, int i, int r, int g, int b, const char* role) {
        // A palette of the wrong size is passed over in silence, because palette(), which
        // checkAssets runs first on the same bytes, has already reported it.
        if (pal.size() != kPalette || entryIs(pal, i, r, g, b)) return;
        char want[40];
        std::snprintf(want, sizeof want, "(%d, %d, %d)", r, g, b);
        fail(std::string(name) + ": entry " + std::to_string(i) + " is " + rgbText(pal, i) + ", must be " + want +
             ": " + role);
    }

    // The most frequent index among the given pixels.
    static int commonest(const Bytes& pic, int width, int x0, int y0, int x1, int y1) {
        // One counter per possible byte value, so no pixel can index outside the table. Both
        // corners of the rectangle are inclusive, and the caller must have checked that it lies
        // within the picture.
        size_t count[256] = {};
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) ++count[pic[size_t(y) * width + x]];
        // max_element returns the first of equal counts, so a tie goes to the lowest colour index.
        return int(std::max_element(count, count + 256) - count);
    }
};

void checkText(Checker& c, const char* name, const Bytes& text, bool (*allowed)(uint8_t), size_t from, size_t to) {
    // The range is half open: to is the first byte not examined, which lets the scroller's check
    // stop short of its end mark.
    for (size_t i = from; i < to; ++i)
        if (!allowed(text[i])) {
            char b[160];
            std::snprintf(b, sizeof b, "%s: byte %zu is code %d, which this text may not hold (no glyph of its own)",
                          name, i, text[i]);
            c.fail(b);
            return;
        }
}

}  // namespace

bool pagerTextCharacter(uint8_t c) {
    return c == ' ' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("',-./:", c) != nullptr;
}

bool scrollerTextCharacter(uint8_t c) {
    // strchr counts the terminating 0 as part of the string it searches, hence the separate test
    // for 0 below. In the scroller's text 0 ends a line, and checkAssets admits it there itself.
    return c == ' ' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!'(),-./:", c) != nullptr);
}

std::vector<std::string> checkAssets(const AssetSet& s) {
    Checker c;

    // The title picture is wiped onto a screen filled with colour 255.
    c.palette("openingPalette", s.openingPalette);
    c.entry("openingPalette", s.openingPalette, 255, 63, 63, 63, "the wipe starts from a white screen of colour 255");
    if (c.size("openingPicture", s.openingPicture, kPicture)) {
        // The corners cover the whole screen. The commonest colour stands for the background, so a
        // picture whose ink outnumbers its ground in one colour would fail here.
        int bg = Checker::commonest(s.openingPicture, 320, 0, 0, 319, 199);
        if (bg != 255)
            c.fail("openingPicture: its background (commonest colour) is " + std::to_string(bg) +
                   ", must be 255, the colour of the screen it is wiped onto");
    }

    c.palette("pagerPalette", s.pagerPalette);
    c.entry("pagerPalette", s.pagerPalette, 0, 63, 63, 63, "the pager's closing curtain is drawn in colour 0");
    c.entry("pagerPalette", s.pagerPalette, 224, 0, 0, 0, "the figure rises over fill colour 224");
    c.entry("pagerPalette", s.pagerPalette, 255, 0, 0, 0, "the border colour during the rise is 255");
    // Entries 144..159 must repeat 112..127 one for one, so that text laid over the panel is
    // invisible at first. With i = 15 the comparison covers the three bytes of entry 159 against
    // those of entry 127.
    if (s.pagerPalette.size() == kPalette)
        for (int i = 0; i < 16; ++i)
            if (!std::equal(&s.pagerPalette[(144 + i) * 3], &s.pagerPalette[(145 + i) * 3], &s.pagerPalette[(112 + i) * 3]))
                c.fail("pagerPalette: entry " + std::to_string(144 + i) + " " + rgbText(s.pagerPalette, 144 + i) +
                       " differs from entry " + std::to_string(112 + i) + " " + rgbText(s.pagerPalette, 112 + i) +
                       ": text drawn on the panel would show before the pager reveals it");
    if (c.size("pagerPicture", s.pagerPicture, kPicture)) {
        const Bytes& p = s.pagerPicture;
        // Cleared at the first bad pixel; both loop conditions test it, so it ends the two loops
        // together.
        bool panelOk = true;
        // The area is 120 columns, room for 15 cells of 8 pixels, and 183 rows, room for 23 lines
        // of 7-row glyphs with a row between them: 22 * 8 + 7.
        for (int y = 8; y <= 190 && panelOk; ++y)
            for (int x = 13; x <= 132 && panelOk; ++x)
                if (p[y * 320 + x] < 112 || p[y * 320 + x] > 127) {
                    c.fail("pagerPicture: pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") of the text area is colour " +
                           std::to_string(p[y * 320 + x]) + "; the text area (rows 8..190, columns 13..132) may use only 112..127");
                    panelOk = false;
                }
        // The reveal brightens entries 143..159; any pixel of the picture in
        // those colours would flash with the text.
        for (size_t i = 0; i < kPicture; ++i)
            if (p[i] >= 143 && p[i] <= 159) {
                c.fail("pagerPicture: pixel (" + std::to_string(i % 320) + ", " + std::to_string(i / 320) + ") is colour " +
                       std::to_string(p[i]) + "; colours 143..159 are the text colours and flash when a page is revealed");
                break;
            }
        // p[x] without a row offset is row 0, and column 140 is where the figure's part of the
        // picture begins.
        for (int x = 140; x < 320; ++x)
            if (p[x] != 224) {
                c.fail("pagerPicture: the top row of the figure (column " + std::to_string(x) + ") is colour " +
                       std::to_string(p[x]) + ", must be background 224, or the rising picture shows a hard edge");
                break;
            }
        int bg = Checker::commonest(p, 320, 140, 0, 319, 199);
        if (bg != 224)
            c.fail("pagerPicture: the figure's background (commonest colour of columns 140..319) is " + std::to_string(bg) +
                   ", must be 224");
    }

    // The strip is two bands of 7 rows, each band holding 40 cells of 8 pixels.
    if (c.size("fontStrip", s.fontStrip, 320 * 14)) {
        const Bytes& f = s.fontStrip;
        // Counts the set pixels of a cell. A band is 320 * 7 = 2240 bytes, so band 1, cell 3
        // starts at 2240 + 24 = 2264.
        auto cellPixels = [&](int band, int k) {
            int n = 0;
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 8; ++x) n += f[2240 * band + 320 * y + 8 * k + x] != 0;
            return n;
        };
        bool values = std::all_of(f.begin(), f.end(), [](uint8_t v) { return v <= 1; });
        if (!values) c.fail("fontStrip: holds values other than 0 (background) and 1 (glyph)");
        for (int band = 0; band < 2; ++band)
            for (int k = 0; k < 40; ++k) {
                // Band 0 is full and band 1 uses its first seven cells, 47 in all. Adding a glyph
                // means raising this 7, or its cell is reported as one that must be empty.
                bool used = band == 0 || k < 7;
                int n = cellPixels(band, k);
                std::string cell = "fontStrip: band " + std::to_string(band) + " cell " + std::to_string(k);
                if (used && n == 0) c.fail(cell + " is empty, but a character of the table draws it");
                if (!used && n != 0) c.fail(cell + " must be empty");
                // Tested in unused cells too, so a stray pixel there can give two messages.
                for (int y = 0; y < 7; ++y)
                    if (f[2240 * band + 320 * y + 8 * k + 7] != 0) {
                        c.fail(cell + ": column 7 must stay empty, it holds the scroller's shadow");
                        break;
                    }
            }
    }

    // Nine pages of 23 lines by 15 characters, 3105 bytes with no separators. Position alone tells
    // where a line is, so a single missing byte would shift everything after it.
    if (c.size("pagerText", s.pagerText, 9 * 23 * 15)) {
        const Bytes& t = s.pagerText;
        checkText(c, "pagerText", t, pagerTextCharacter, 0, t.size());
        auto line = [&](int page, int l) { return std::string(t.begin() + page * 345 + l * 15, t.begin() + page * 345 + l * 15 + 15); };
        const std::string blank(15, ' ');
        std::string hint = line(0, 22);
        if (hint == blank) c.fail("pagerText: page 1 has no hint on its last line");
        // The first page's hint is the model for pages 1 to 6, so a mistake in that one shows up
        // as six messages about the others. Messages count pages from 1 but lines from 0.
        for (int page = 1; page < 7; ++page)
            if (line(page, 22) != hint)
                c.fail("pagerText: page " + std::to_string(page + 1) + " ends with \"" + line(page, 22) +
                       "\", the first seven pages must all end with \"" + hint + "\"");
        for (int l = 0; l < 23; ++l) {
            bool wanted = l == 3 || l == 4;
            // Fails both ways: when a wanted line is blank and when another line is not.
            if (wanted != (line(8, l) != blank))
                c.fail("pagerText: page 9 line " + std::to_string(l) + (wanted ? " is blank" : " is not blank") +
                       "; the ninth page holds only its lines 3 and 4");
        }
    }

    {
        const Bytes& t = s.scrollerText;
        // The length test must come first, since back() and size() - 2 need at least two bytes.
        if (t.size() < 2 || t.back() != '@' || t[t.size() - 2] != 0) {
            c.fail("scrollerText: must end with a 0 byte and then the end mark \"@\", or the scroller reads past the text");
        } else {
            // Stops before the end mark, which is not among the allowed characters, and lets 0
            // through as the line end.
            checkText(c, "scrollerText", t, [](uint8_t ch) { return ch == 0 || scrollerTextCharacter(ch); }, 0, t.size() - 1);
            size_t start = 0;
            int number = 1;
            // Each 0 closes the line that began at start. The loop leaves out the last byte, the
            // end mark.
            for (size_t i = 0; i + 1 < t.size(); ++i) {
                if (t[i] != 0) continue;
                std::string l(t.begin() + start, t.begin() + i);
                size_t lead = l.find_first_not_of(' ');
                std::string where = "scrollerText: line " + std::to_string(number);
                if (l.size() > 37) c.fail(where + " is " + std::to_string(l.size()) + " characters, longer than 37");
                // No character but spaces was found, which is also the case for a line of no
                // characters at all.
                if (lead == std::string::npos) {
                    if (l.size() != 20) c.fail(where + " is blank but not 20 spaces");
                } else {
                    // For 19 characters the lead must be 20 - 9 = 11, and 2 * 11 + 19 = 41 passes;
                    // for 16 it is 12, and 24 + 16 = 40 passes.
                    size_t len = l.size() - lead;
                    if (l.back() == ' ') c.fail(where + " ends in spaces");
                    // Centred: 20 - len / 2 leading spaces, so the middle
                    // falls on column 20 (or half a column right of it).
                    if (2 * lead + len < 40 || 2 * lead + len > 41)
                        c.fail(where + " is not centred on column 20 (" + std::to_string(lead) + " leading spaces, " +
                               std::to_string(len) + " characters)");
                }
                start = i + 1;
                ++number;
            }
            if (start != t.size() - 1) c.fail("scrollerText: characters between the last line's 0 and the end mark");
        }
    }

    c.palette("scrollerPalette", s.scrollerPalette);
    c.entry("scrollerPalette", s.scrollerPalette, 0, 0, 0, 0, "the empty screen is colour 0");
    c.entry("scrollerPalette", s.scrollerPalette, 1, 45, 45, 45, "the scrolling text is colour 1");
    c.entry("scrollerPalette", s.scrollerPalette, 2, 0, 0, 0, "the text's shadow is colour 2");
    c.entry("scrollerPalette", s.scrollerPalette, 48, 0, 0, 0, "the logo's background is colour 48");
    if (c.size("scrollerLogo", s.scrollerLogo, 198 * 75)) {
        for (size_t i = 0; i < s.scrollerLogo.size(); ++i) {
            uint8_t v = s.scrollerLogo[i];
            if (!((v >= 8 && v <= 79) || v == 175 || v == 223 || v == 255)) {
                c.fail("scrollerLogo: pixel (" + std::to_string(i % 198) + ", " + std::to_string(i / 198) + ") is colour " +
                       std::to_string(v) + "; the logo may use only 8..79, 175, 223 and 255 (0, 1 and 2 are the text's)");
                break;
            }
        }
        int bg = Checker::commonest(s.scrollerLogo, 198, 0, 0, 197, 74);
        if (bg != 48) c.fail("scrollerLogo: its background (commonest colour) is " + std::to_string(bg) + ", must be 48");
        // The text scrolls across the logo: every tone of the chrome keeps the
        // grey text readable on it. The glints are points of light, too small
        // to hide a letter, and are left out.
        if (s.scrollerPalette.size() == 768) {
            // Marks the colours that occur in the logo, so a bright palette entry no pixel uses
            // does no harm.
            std::vector<bool> used(256, false);
            for (uint8_t v : s.scrollerLogo) used[v] = true;
            const uint8_t* pal = s.scrollerPalette.data();
            // This range leaves out 175, 223 and 255, the other colours the logo may use.
            for (int e = 8; e <= 79; ++e) {
                if (!used[size_t(e)]) continue;
                // pal + 3 is entry 1, the colour of the scrolling text.
                double ratio = contrastRatio(pal + 3, pal + 3 * e);
                // With the text at its required grey, a tone passes up to a luminance of about
                // 0.12. No lighter tone can pass, as even white reaches only about 2 to 1 against
                // that grey.
                if (ratio < kTextOverLogoContrast) {
                    char b[200];
                    std::snprintf(b, sizeof b,
                                  "scrollerPalette: entry %d (%d, %d, %d), used by the logo, is too bright for the "
                                  "text to read on it: contrast %.2f to 1, at least %.1f needed",
                                  e, pal[3 * e], pal[3 * e + 1], pal[3 * e + 2], ratio, kTextOverLogoContrast);
                    c.fail(b);
                    break;
                }
            }
        }
    }
    return c.problems;
}

}  // namespace makeassets
