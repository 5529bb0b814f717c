// The pager picture: at the left a bronze frame around a dark slate panel the
// pages are written on, at the right the kestrel on its branch against the
// night. Palette layout:
//   0        white, the curtain
//   112..127 the panel under the text, a quiet ramp from near black
//   128..142 the frame
//   143      unused: the reveal brightens it with the text colours
//   144..159 the text colours, equal to 112..127 until a page is revealed
//   224, 255 black: the fill and border of the rise
//   the rest the kestrel's colour ramps, each from black to its brightest
#include <algorithm>

#include "tools/make-assets/assets.h"
#include "tools/make-assets/chrome.h"
#include "tools/make-assets/kestrel.h"
#include "tools/make-assets/quantize.h"

namespace makeassets {

namespace {

constexpr int W = 320, Hgt = 200;
constexpr int kFigureX = 140;

// The panel: the frame's outside and the recess it holds, inclusive.
constexpr int kFrameX0 = 5, kFrameX1 = 139, kFrameY0 = 0, kFrameY1 = 199;
constexpr int kRecessX0 = 9, kRecessX1 = 135, kRecessY0 = 4, kRecessY1 = 195;

// How many palette entries each of the kestrel's colour ramps takes.
struct Ramp {
    Material material;
    int size;
};

const Ramp kRamps[] = {
    {kRufous, 30}, {kSlate, 26}, {kCream, 26}, {kDark, 18}, {kYellow, 16}, {kPale, 10}, {kBark, 26}, {kLichen, 12},
};

// The pool of entries free for the figure, in order.
std::vector<int> figureEntries() {
    std::vector<int> e;
    for (int i = 1; i < 256; ++i)
        if (!(i >= 112 && i <= 159) && i != 224 && i != 255) e.push_back(i);
    return e;
}

void setEntry(Bytes& pal, int i, Colour6 c) {
    pal[i * 3] = uint8_t(c.r);
    pal[i * 3 + 1] = uint8_t(c.g);
    pal[i * 3 + 2] = uint8_t(c.b);
}

// The recess: dark slate with slow, faint clouding, shaded where the frame's
// inner wall stands between it and the light at the top left. Brightness
// 0..1 over the panel's sixteen colours.
double panelBrightness(int x, int y) {
    double sx = x, sy = y * kPixelAspect;
    double cloud = fractalNoise(sx * 0.035, sy * 0.035, 0.5, 4, 201);
    double vein = 1 - std::abs(fractalNoise(sx * 0.02 + 3, sy * 0.03, 1.7, 3, 203) - 0.5) * 2;
    double v = 0.5 + 0.3 * (cloud - 0.5) + 0.1 * smoothstep(0.86, 0.98, vein);
    double fromTop = y - kRecessY0, fromLeft = x - kRecessX0;
    double fromBottom = kRecessY1 - y, fromRight = kRecessX1 - x;
    double shade = std::min(smoothstep(0, 5, fromTop), smoothstep(0, 4, fromLeft));
    v = v * (0.45 + 0.55 * shade);
    // The far walls catch a little light.
    v += 0.2 * (1 - smoothstep(0, 1.5, std::min(fromBottom, fromRight)));
    return clamp01(v);
}

// Depth into the frame's band and the outward direction of its nearest edge.
Distance frameDistance(double x, double y) {
    // Inside the outer rectangle, outside the inner one.
    double ox0 = kFrameX0, ox1 = kFrameX1 + 1, oy0 = kFrameY0, oy1 = kFrameY1 + 1;
    double ix0 = kRecessX0, ix1 = kRecessX1 + 1, iy0 = kRecessY0, iy1 = kRecessY1 + 1;
    struct Edge {
        double d;
        Point2 g;
    };
    Edge e[8] = {
        {x - ox0, {-1, 0}}, {ox1 - x, {1, 0}}, {y - oy0, {0, -1}}, {oy1 - y, {0, 1}},
        {ix0 - x, {1, 0}},  {x - ix1, {-1, 0}}, {iy0 - y, {0, 1}}, {y - iy1, {0, -1}},
    };
    // The band is the outer box less the inner one.
    double outer = std::min(std::min(e[0].d, e[1].d), std::min(e[2].d, e[3].d));
    double inner = std::max(std::max(e[4].d, e[5].d), std::max(e[6].d, e[7].d));
    if (outer <= 0 || inner <= 0) return {1, {0, 0}};
    Edge best{1e9, {0, 0}};
    for (int i = 0; i < 4; ++i)
        if (e[i].d < best.d) best = e[i];
    for (int i = 4; i < 8; ++i)
        if (e[i].d > 0 && e[i].d < best.d && inner == e[i].d) best = e[i];
    return {-best.d, best.g};
}

}  // namespace

const ChromeStyle& bronzeStyle() {
    static const ChromeStyle s = {
        {
            {0.0, dac(20, 12, 4)},
            {0.35, dac(54, 40, 18)},
            {0.5, dac(62, 54, 34)},
            {0.62, dac(30, 18, 6)},
            {1.0, dac(44, 30, 12)},
        },
        2.2,
        dac(4, 2, 1),
        0.8,
        0.7,
    };
    return s;
}

void makePager(Bytes& picture, Bytes& palette) {
    palette.assign(768, 0);
    picture.assign(size_t(W) * Hgt, 224);
    setEntry(palette, 0, {63, 63, 63});

    // The panel's sixteen colours, and their copies for the hidden text.
    for (int i = 0; i < 16; ++i) {
        double t = i / 15.0;
        Colour6 c = toColour6(mixRgb(dac(1, 1, 3), dac(10, 12, 19), t));
        setEntry(palette, 112 + i, c);
        setEntry(palette, 144 + i, c);
    }
    setEntry(palette, 143, toColour6(dac(1, 2, 5)));
    for (int y = kRecessY0; y <= kRecessY1; ++y)
        for (int x = kRecessX0; x <= kRecessX1; ++x) {
            double v = panelBrightness(x, y) * 15 + bayer8(x, y) - 0.5;
            picture[size_t(y) * W + x] = uint8_t(112 + std::clamp(int(std::floor(v + 0.5)), 0, 15));
        }

    // The frame, shaded as bevelled bronze and given its own fifteen colours.
    RgbImage frame(W, Hgt);
    std::vector<uint8_t> inFrame(size_t(W) * Hgt, 0);
    for (int y = kFrameY0; y <= kFrameY1; ++y)
        for (int x = kFrameX0; x <= kFrameX1; ++x) {
            Rgb sum{};
            int n = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    Distance d = frameDistance(x + (i + 0.5) / 3, y + (j + 0.5) / 3);
                    if (d.d >= 0) continue;
                    sum = sum + shadeChrome(bronzeStyle(), -d.d * 1.6, d.g, clamp01((y + 0.5) / Hgt));
                    ++n;
                }
            if (n == 0) continue;
            frame.at(x, y) = sum * (1.0 / n);
            inFrame[size_t(y) * W + x] = 1;
        }
    std::vector<int> frameEntries = entryRange(128, 142);
    std::vector<Colour6> frameColours = choosePalette(frame, inFrame, int(frameEntries.size()));
    placeColours(palette, frameEntries, frameColours);
    frameEntries.resize(std::min(frameEntries.size(), frameColours.size()));
    mapToEntries(frame, inFrame, palette, frameEntries, Dither::none, picture);

    // The kestrel, each material dithered into its own ramp.
    std::vector<int> pool = figureEntries();
    size_t next = 0;
    int rampStart[kMaterials] = {}, rampSize[kMaterials] = {};
    for (const Ramp& r : kRamps) {
        rampStart[r.material] = int(next);
        rampSize[r.material] = r.size;
        for (int k = 0; k < r.size; ++k) setEntry(palette, pool[next + k], toColour6(figureColour(r.material, (k + 1.0) / r.size)));
        next += size_t(r.size);
    }
    const int fw = W - kFigureX;
    std::vector<FigurePixel> fig = renderKestrel(fw, Hgt);
    for (int y = 0; y < Hgt; ++y)
        for (int x = 0; x < fw; ++x) {
            const FigurePixel& f = fig[size_t(y) * fw + x];
            if (f.material == kNone) continue;
            int n = rampSize[f.material];
            // Entry k of a ramp shows brightness (k + 1) / n; below half a
            // step the pixel stays background.
            double v = f.brightness * n - 1 + bayer8(x, y) - 0.5;
            int k = int(std::floor(v + 0.5));
            if (k < 0) continue;
            picture[size_t(y) * W + kFigureX + x] = uint8_t(pool[size_t(rampStart[f.material] + std::min(k, n - 1))]);
        }
}

}  // namespace makeassets
