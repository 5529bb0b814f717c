// The closing scroller's logo: the name as a slanted chrome logotype with an
// underline, on black, with star glints. Palette layout:
//   0 black (the empty screen), 1 grey (the text), 2 black (its shadow)
//   8..79 the chrome, less 48, which is the logo's black background
//   175, 223, 255 the glints, from soft to white
// Every other entry stays black and unused.
#include <algorithm>

#include "tools/make-assets/assets.h"
#include "tools/make-assets/chrome.h"
#include "tools/make-assets/lettering.h"
#include "tools/make-assets/quantize.h"

namespace makeassets {

namespace {

constexpr int W = 198, Hgt = 75;
constexpr int kSub = 4;
constexpr uint8_t kBackground = 48;

// The text scrolls across the logo in grey (colour 1, 45 of 63) with a black
// shadow: every tone of the chrome is darker than the text, so that each line
// reads as well over the logo as beside it. Its shine comes from saturated
// ramps and the horizon between them, not from brightness.
const ChromeStyle& logoStyle() {
    static const ChromeStyle s = {
        {
            {0.00, dac(2, 1, 12)},
            {0.28, dac(10, 10, 40)},
            {0.48, dac(26, 28, 48)},
            {0.50, dac(12, 2, 6)},
            {0.62, dac(34, 7, 2)},
            {0.82, dac(48, 20, 0)},
            {1.00, dac(46, 30, 6)},
        },
        2.8,
        dac(1, 0, 3),
        1.0,
        0.5,
    };
    return s;
}

// How bright the chrome may get, as luma: grey text of 45 on it keeps a
// contrast of about 3 to 1 or more. Above the knee the ramps are compressed
// smoothly rather than cut, so the chrome keeps its shading up to its
// brightest tone.
constexpr double kKneeLuma = 14.0 / 63, kBrightestLuma = 22.0 / 63;

Rgb belowTheText(Rgb c) {
    double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    if (luma <= kKneeLuma) return c;
    double room = kBrightestLuma - kKneeLuma;
    double squeezed = kKneeLuma + room * (1 - dexp(-(luma - kKneeLuma) / room));
    return c * (squeezed / luma);
}

void setEntry(Bytes& pal, int i, int r, int g, int b) {
    pal[i * 3] = uint8_t(r);
    pal[i * 3 + 1] = uint8_t(g);
    pal[i * 3 + 2] = uint8_t(b);
}

// A four-pointed glint: white at the heart, fading along its arms.
void glint(Bytes& logo, int cx, int cy, int arm) {
    auto put = [&](int x, int y, uint8_t c) {
        if (x < 0 || y < 0 || x >= W || y >= Hgt) return;
        uint8_t& p = logo[size_t(y) * W + x];
        // Never dim a brighter glint pixel already there.
        auto rank = [](uint8_t v) { return v == 255 ? 3 : v == 223 ? 2 : v == 175 ? 1 : 0; };
        if (rank(c) > rank(p)) p = c;
    };
    put(cx, cy, 255);
    for (int k = 1; k <= arm; ++k) {
        uint8_t c = k <= arm / 3 ? 255 : k <= 2 * arm / 3 ? 223 : 175;
        // Rows are taller than columns are wide, so the vertical arms are shorter.
        int kv = (k * 5 + 3) / 6;
        put(cx - k, cy, c);
        put(cx + k, cy, c);
        if (kv <= (arm * 5 + 3) / 6) {
            put(cx, cy - kv, c);
            put(cx, cy + kv, c);
        }
    }
    put(cx - 1, cy - 1, 175);
    put(cx + 1, cy - 1, 175);
    put(cx - 1, cy + 1, 175);
    put(cx + 1, cy + 1, 175);
}

}  // namespace

void makeLogo(Bytes& logo, Bytes& palette) {
    const double shear = 0.2;
    const Wordmark word("KESTEL2", 17, 3.5, shear);
    const double full = word.width() + shear * word.capHeight();
    const double scale = (W - 8) / full;
    const double ox = (W - full * scale) / 2, oy = 6 * kPixelAspect;
    // The underline: a slanted bar below the letters, thinning to the right.
    const double barTop = oy + word.capHeight() * scale + 6, barBottom = barTop + 8;
    const ConvexPolygon bar{{{ox + 2, barTop}, {ox + full * scale - 2, barTop}, {ox + full * scale - 10, barBottom - 3.5},
                             {ox - 3, barBottom}}};

    RgbImage img(W, Hgt);
    std::vector<uint8_t> lit(size_t(W) * Hgt, 0);
    for (int y = 0; y < Hgt; ++y)
        for (int x = 0; x < W; ++x) {
            Rgb sum{};
            int covered = 0;
            for (int j = 0; j < kSub; ++j)
                for (int i = 0; i < kSub; ++i) {
                    double px = x + (i + 0.5) / kSub, py = (y + (j + 0.5) / kSub) * kPixelAspect;
                    Point2 u{(px - ox) / scale, (py - oy) / scale};
                    Distance d = word.at(u);
                    double depth = -d.d * scale;
                    double v = u.y / word.capHeight();
                    if (depth <= 0) {
                        Point2 g;
                        depth = -bar.distance({px, py}, g);
                        d.g = g;
                        v = clamp01(0.35 + (py - barTop) / (barBottom - barTop) * 0.3);
                    }
                    if (depth <= 0) continue;
                    sum = sum + shadeChrome(logoStyle(), depth, d.g, v);
                    ++covered;
                }
            if (!covered) continue;
            // Edges blend into the black ground.
            img.at(x, y) = belowTheText(sum * (1.0 / (kSub * kSub)));
            lit[size_t(y) * W + x] = 1;
        }

    palette.assign(768, 0);
    setEntry(palette, 1, 45, 45, 45);
    setEntry(palette, 175, 40, 46, 63);
    setEntry(palette, 223, 54, 58, 63);
    setEntry(palette, 255, 63, 63, 63);
    std::vector<int> chrome = entryRange(8, 79, {kBackground});
    std::vector<Colour6> colours = choosePalette(img, lit, int(chrome.size()));
    placeColours(palette, chrome, colours);
    chrome.resize(std::min(chrome.size(), colours.size()));
    // The chrome's brightest sparks may land on the glint colours too.
    std::vector<int> entries = chrome;
    entries.insert(entries.end(), {175, 223, 255, kBackground});
    logo.assign(size_t(W) * Hgt, kBackground);
    mapToEntries(img, lit, palette, entries, Dither::errorDiffusion, logo);

    // Glints on the upper corners of the first and last letters and on the bar.
    glint(logo, int(ox + shear * word.capHeight() * scale + 3), int(oy / kPixelAspect + 2), 6);
    glint(logo, int(ox + full * scale - 10), int(oy / kPixelAspect + 1 + word.capHeight() * scale / kPixelAspect * 0.5), 5);
    glint(logo, int(ox + full * scale * 0.42), int(barTop / kPixelAspect + 1), 7);
}

}  // namespace makeassets
