// The title picture: the name in bevelled steel-blue chrome with a soft
// shadow on white, a ruled ornament beneath it and a line of small type. The
// wipe paints each row in the colour at its front, so the picture keeps to
// long horizontal forms and a clean white ground.
#include <algorithm>

#include "tools/make-assets/assets.h"
#include "tools/make-assets/chrome.h"
#include "tools/make-assets/font.h"
#include "tools/make-assets/lettering.h"
#include "tools/make-assets/quantize.h"

namespace makeassets {

namespace {

constexpr int W = 320, Hgt = 200;
constexpr int kSub = 4;  // samples per pixel along each axis

const ChromeStyle& titleStyle() {
    static const ChromeStyle s = {
        {
            {0.00, dac(4, 8, 28)},
            {0.30, dac(18, 34, 58)},
            {0.49, dac(50, 58, 63)},
            {0.50, dac(10, 10, 22)},
            {0.60, dac(24, 16, 28)},
            {0.80, dac(50, 30, 30)},
            {1.00, dac(63, 54, 40)},
        },
        4.2,
        dac(3, 4, 14),
        1.3,
        0.8,
    };
    return s;
}

const ChromeStyle& ruleStyle() {
    static const ChromeStyle s = {
        {
            {0.0, dac(30, 40, 58)},
            {0.49, dac(52, 58, 63)},
            {0.5, dac(8, 10, 24)},
            {1.0, dac(30, 36, 50)},
        },
        1.6,
        dac(3, 4, 14),
        0.9,
        0.6,
    };
    return s;
}

// The ornament: two long rules that thin towards their ends, and a diamond
// between them.
std::vector<ConvexPolygon> ornament(double cx, double cy) {
    std::vector<ConvexPolygon> parts;
    const double len = 118, gap = 13, half = 2.3;
    for (int side : {-1, 1}) {
        double inner = cx + side * gap, outer = cx + side * (gap + len);
        parts.push_back({{{inner, cy - half}, {outer, cy - 0.6}, {outer, cy + 0.6}, {inner, cy + half}}});
    }
    const double r = 8;
    parts.push_back({{{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}}});
    for (int side : {-1, 1}) {
        double x = cx + side * (gap + len + 6);
        parts.push_back({{{x, cy - 2.6}, {x + 2.6, cy}, {x, cy + 2.6}, {x - 2.6, cy}}});
    }
    return parts;
}

Distance unionDistance(const std::vector<ConvexPolygon>& parts, Point2 p) {
    Distance best{1e30, {0, 0}};
    for (const auto& part : parts) {
        Point2 g;
        double d = part.distance(p, g);
        if (d < best.d) best = {d, g};
    }
    return best;
}

}  // namespace

void makeTitle(Bytes& picture, Bytes& palette) {
    const Wordmark word("KESTEL2");
    const double scale = 4.95;  // pixels per glyph unit
    const double ox = (W - word.width() * scale) / 2 - 3;
    const double oy = 64 * kPixelAspect;  // top of the capitals, in square units
    const double capRows = word.capHeight() * scale;
    const Point2 shadowOffset{5.5, 6.5};
    const double ornamentY = (oy + capRows + 20);
    const auto parts = ornament(W / 2.0, ornamentY);
    const Rgb white{1, 1, 1};
    const Rgb shadowColour = dac(30, 33, 44);

    RgbImage img(W, Hgt, white);
    std::vector<uint8_t> inked(size_t(W) * Hgt, 0);
    for (int y = 0; y < Hgt; ++y)
        for (int x = 0; x < W; ++x) {
            // Most of the picture is plain ground; skip it cheaply.
            double sy = y * kPixelAspect;
            if (sy < oy - 12 || sy > ornamentY + 14) continue;
            Rgb sum{};
            for (int j = 0; j < kSub; ++j)
                for (int i = 0; i < kSub; ++i) {
                    double px = x + (i + 0.5) / kSub, py = (y + (j + 0.5) / kSub) * kPixelAspect;
                    Point2 u{(px - ox) / scale, (py - oy) / scale};
                    Distance d = word.at(u);
                    double dpx = d.d * scale;
                    Rgb c = white;
                    if (dpx < 0) {
                        c = shadeChrome(titleStyle(), -dpx, d.g, u.y / word.capHeight());
                    } else {
                        Distance o = unionDistance(parts, {px, py});
                        if (o.d < 0) {
                            c = shadeChrome(ruleStyle(), -o.d, o.g, clamp01(0.5 + (py - ornamentY) / 16));
                        } else {
                            // A soft shadow, as if the letters stood a little
                            // off the page with the light at the top left.
                            Point2 su{(px - shadowOffset.x - ox) / scale, (py - shadowOffset.y - oy) / scale};
                            double ds = word.at(su).d * scale;
                            double dso = unionDistance(parts, {px - 2.5, py - 2.5}).d;
                            double a = 0.62 * (1 - smoothstep(-3.5, 3.5, ds));
                            a = std::max(a, 0.45 * (1 - smoothstep(-1.5, 1.5, dso)));
                            c = mixRgb(white, shadowColour, a);
                        }
                    }
                    sum = sum + c;
                }
            Rgb c = sum * (1.0 / (kSub * kSub));
            img.at(x, y) = c;
            if (toColour6(c) != Colour6{63, 63, 63}) inked[size_t(y) * W + x] = 1;
        }

    // Lines of small type above and below, in the presentation's own glyphs,
    // drawn pixel for pixel; the one above is lighter, so the name leads.
    const Bytes strip = makeFontStrip();
    auto type = [&](const std::string& text, int ty, Rgb ink) {
        int tx = (W - int(text.size()) * 8 + 1) / 2;
        for (size_t k = 0; k < text.size(); ++k) {
            int cell = glyphCell(uint8_t(text[k]));
            if (cell < 0) continue;
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 8; ++x)
                    if (strip[glyphOffset(cell) + 320 * y + x]) {
                        img.at(tx + int(k) * 8 + x, ty + y) = ink;
                        inked[size_t(ty + y) * W + tx + int(k) * 8 + x] = 1;
                    }
        }
    };
    type("the kestel2 developers present", int(oy / kPixelAspect) - 17, dac(30, 34, 46));
    type("for vga and wavetable sound", int(ornamentY / kPixelAspect) + 14, dac(14, 18, 32));

    palette.assign(768, 0);
    std::vector<int> entries = entryRange(0, 254);
    std::vector<Colour6> colours = choosePalette(img, inked, int(entries.size()));
    placeColours(palette, entries, colours);
    entries.resize(std::min(entries.size(), colours.size()));
    palette[255 * 3] = palette[255 * 3 + 1] = palette[255 * 3 + 2] = 63;
    picture.assign(size_t(W) * Hgt, 255);
    mapToEntries(img, inked, palette, entries, Dither::none, picture);
}

}  // namespace makeassets
