#include "tools/make-assets/icon.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "host/media/files.h"
#include "host/media/png_writer.h"
#include "tools/make-assets/art.h"
#include "tools/make-assets/chrome.h"
#include "tools/make-assets/kestrel.h"

namespace makeassets {

namespace {

// One drawing of the tile at `size` pixels, showing the square of the
// kestrel's space `across` units wide around (viewX, viewY).
struct Drawing {
    int size;
    double viewX, viewY, across;
};

// The large sizes show the head with its eye and beak and the top of the
// breast and wing, the bird looking left; the small ones come closer to the
// head, whose eye is all a few pixels can hold.
constexpr Drawing kLarge{512, -14, 46, 100};
constexpr Drawing kSmall{192, -21, 54, 62};
constexpr int kLargestSmall = 24;

// The tile: a rounded square with a little room around it, as icon themes
// draw theirs; its rim a band of bronze. In fractions of the size.
constexpr double kMargin = 1 / 32.0, kCorner = 0.17, kRim = 0.055;
constexpr double kExposure = 1.3;

struct Pixel {
    Rgb colour;
    double alpha = 0;
};

// Signed distance to the tile's edge (negative inside) and the outward
// direction there, in the drawing's pixels.
Distance tileDistance(double x, double y, double size) {
    double corner = kCorner * size, half = size / 2 - kMargin * size;
    double px = std::abs(x - size / 2) - (half - corner);
    double py = std::abs(y - size / 2) - (half - corner);
    double sx = x < size / 2 ? -1 : 1, sy = y < size / 2 ? -1 : 1;
    if (px > 0 && py > 0) {
        double l = std::sqrt(px * px + py * py);
        return {l - corner, {sx * px / l, sy * py / l}};
    }
    if (px > py) return {px - corner, {sx, 0}};
    return {py - corner, {0, sy}};
}

// The night behind the bird (u, v across and down the tile): deep blue,
// lighter behind the head, so that its slate cap stands apart.
Rgb night(double u, double v) {
    double du = u - 0.55, dv = v - 0.36;
    double glow = clamp01(1 - std::sqrt(du * du + dv * dv) / 0.6);
    Rgb base = mixRgb(dac(4, 6, 14), dac(1, 1, 4), v);
    return base + (dac(24, 28, 40) - dac(4, 6, 14)) * (glow * glow);
}

Pixel drawnPixel(const Drawing& d, int x, int y) {
    double cx = x + 0.5, cy = y + 0.5, size = d.size;
    Distance edge = tileDistance(cx, cy, size);
    // The tile's edge is smoothed over a pixel here, which the reduction
    // turns into a clean edge at every size.
    double coverage = clamp01(0.5 - edge.d);
    if (coverage <= 0) return {};
    double depth = -edge.d, rim = kRim * size;
    if (depth < rim) {
        // The pager frame's bevel, its band scaled to the rim.
        return {shadeChrome(bronzeStyle(), depth / rim * 6.4, edge.g, clamp01(cy / size)), coverage};
    }
    double unit = d.across / size;
    FigurePixel f = kestrelAt(d.viewX + (cx - size / 2) * unit, d.viewY - (cy - size / 2) * unit);
    if (f.material == kNone) return {night(cx / size, cy / size), coverage};
    // Lit a little brighter than on the pager, where the night around is
    // black: the tile is small and seen on light desktops too.
    return {figureColour(f.material, clamp01(f.brightness * kExposure)), coverage};
}

std::vector<Pixel> draw(const Drawing& d) {
    std::vector<Pixel> px(size_t(d.size) * d.size);
    for (int y = 0; y < d.size; ++y)
        for (int x = 0; x < d.size; ++x) px[size_t(y) * d.size + x] = drawnPixel(d, x, y);
    return px;
}

uint8_t toByte(double v) { return uint8_t(std::clamp(int(std::floor(clamp01(v) * 255 + 0.5)), 0, 255)); }

// Each output pixel is the mean of the master's pixels under it, each
// weighted by how much of it lies under (colours weighted by their alpha).
std::vector<Pixel> reduce(const std::vector<Pixel>& drawn, int drawnSize, int size) {
    std::vector<Pixel> icon(size_t(size) * size);
    double step = double(drawnSize) / size;
    for (int oy = 0; oy < size; ++oy)
        for (int ox = 0; ox < size; ++ox) {
            double y0 = oy * step, y1 = y0 + step, x0 = ox * step, x1 = x0 + step;
            Rgb sum{};
            double alpha = 0, area = 0;
            for (int my = int(std::floor(y0)); my < int(std::ceil(y1)); ++my) {
                double wy = std::min(y1, my + 1.0) - std::max(y0, double(my));
                for (int mx = int(std::floor(x0)); mx < int(std::ceil(x1)); ++mx) {
                    double w = wy * (std::min(x1, mx + 1.0) - std::max(x0, double(mx)));
                    const Pixel& p = drawn[size_t(my) * drawnSize + mx];
                    sum = sum + p.colour * (p.alpha * w);
                    alpha += p.alpha * w;
                    area += w;
                }
            }
            icon[size_t(oy) * size + ox] = {alpha > 0 ? sum * (1 / alpha) : Rgb{}, alpha / area};
        }
    return icon;
}

// The mean over a whole output pixel blurs what is only a pixel or two
// across at the small sizes (the eye, the rim): an unsharp mask over the
// colours brings it back.
void sharpen(std::vector<Pixel>& px, int size, double amount) {
    std::vector<Pixel> was = px;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Pixel& p = px[size_t(y) * size + x];
            if (p.alpha <= 0) continue;
            Rgb around{};
            double weight = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= size || ny >= size) continue;
                    const Pixel& n = was[size_t(ny) * size + nx];
                    double w = (dx == 0 || dy == 0 ? 2.0 : 1.0) * n.alpha;
                    around = around + n.colour * w;
                    weight += w;
                }
            if (weight <= 0) continue;
            Rgb c = p.colour + (p.colour - around * (1 / weight)) * amount;
            p.colour = {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
        }
}

IconImage toImage(const std::vector<Pixel>& px, int size) {
    IconImage icon{size, Bytes(size_t(size) * size * 4)};
    for (size_t i = 0; i < px.size(); ++i) {
        uint8_t* out = &icon.rgba[i * 4];
        out[3] = toByte(px[i].alpha);
        if (out[3] == 0) continue;
        out[0] = toByte(px[i].colour.r);
        out[1] = toByte(px[i].colour.g);
        out[2] = toByte(px[i].colour.b);
    }
    return icon;
}

void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

Bytes encode(const IconImage& icon) {
    Bytes png;
    if (!host::encodePng(icon.size, icon.size, 4, icon.rgba.data(), png))
        throw std::runtime_error("cannot encode the " + std::to_string(icon.size) + " pixel icon as PNG");
    return png;
}

}  // namespace

const std::vector<int>& iconSizes() {
    static const std::vector<int> sizes = {16, 22, 24, 32, 48, 64, 128, 256};
    return sizes;
}

std::vector<IconImage> makeIcons() {
    std::vector<Pixel> large = draw(kLarge), small = draw(kSmall);
    std::vector<IconImage> icons;
    for (int size : iconSizes()) {
        std::vector<Pixel> px = size <= kLargestSmall ? reduce(small, kSmall.size, size) : reduce(large, kLarge.size, size);
        if (size <= 48) sharpen(px, size, size <= 24 ? 0.6 : 0.35);
        icons.push_back(toImage(px, size));
    }
    return icons;
}

Bytes makeFavicon(const std::vector<IconImage>& icons) {
    std::vector<Bytes> images;
    std::vector<int> sizes;
    for (const IconImage& icon : icons)
        if (icon.size == 16 || icon.size == 32 || icon.size == 48) {
            images.push_back(encode(icon));
            sizes.push_back(icon.size);
        }
    // ICONDIR, then one ICONDIRENTRY per image, then the images.
    Bytes ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, unsigned(images.size()));
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        ico.push_back(uint8_t(sizes[i]));
        ico.push_back(uint8_t(sizes[i]));
        ico.push_back(0);  // no palette
        ico.push_back(0);
        put16(ico, 1);   // colour planes
        put16(ico, 32);  // bits a pixel
        put32(ico, uint32_t(images[i].size()));
        put32(ico, offset);
        offset += uint32_t(images[i].size());
    }
    for (const Bytes& png : images) ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

std::string iconFileName(int size) {
    return "hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/kestel2.png";
}

std::vector<IconFile> iconFiles(const std::vector<IconImage>& icons) {
    std::vector<IconFile> files;
    for (const IconImage& icon : icons) files.push_back({iconFileName(icon.size), encode(icon)});
    files.push_back({kFaviconFileName, makeFavicon(icons)});
    return files;
}

bool writeIcons(const std::string& dir, const std::vector<IconImage>& icons, std::string& error) {
    for (const IconFile& f : iconFiles(icons)) {
        std::filesystem::path path = std::filesystem::path(dir) / f.name;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            error = path.parent_path().string() + ": cannot make the folder (" + ec.message() + ")";
            return false;
        }
        host::OutputFile out;
        if (!out.open(path.string(), error) || !out.write(f.bytes.data(), f.bytes.size(), error) || !out.commit(error))
            return false;
    }
    return true;
}

}  // namespace makeassets
