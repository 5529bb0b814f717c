/*
 * Fits a 4:3 picture into an output and scales frames into it. For each axis a table is worked out
 * once per pair of sizes; update then compares a new frame with the kept one, widens the changed
 * rows and reports the part of the area they touch, and draw finishes the vertical way from the
 * widened rows. So update must come before draw, and the part drawn must lie within the area last
 * given to it. A frame that can't be used drops the kept state, and the next good one is taken
 * whole.
 */
#include "host/view/scaling.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace host {

Rect pictureArea(Size out) {
    if (out.w <= 0 || out.h <= 0) return {};
    Rect r;
    // Compares the shapes without dividing, in 64 bits so the products can't overflow. 1920x1080
    // is wider than 4:3 and gives 1440x1080 at x = 240; 1000x1000 is taller and gives 1000x750 at
    // y = 125.
    if (int64_t(out.w) * 3 >= int64_t(out.h) * 4) {
        r.h = out.h;
        r.w = int((int64_t(out.h) * 4 + 1) / 3);  // rounded to the nearest pixel
        r.w = std::min(r.w, out.w);
    } else {
        r.w = out.w;
        r.h = int((int64_t(out.w) * 3 + 2) / 4);
        r.h = std::min(r.h, out.h);
    }
    r.x = (out.w - r.w) / 2;
    r.y = (out.h - r.h) / 2;
    return r;
}

ScalePlan planScale(Size source, Size output) {
    ScalePlan plan;
    plan.area = pictureArea(output);
    // With no source or no area there is nothing to divide by or to smooth.
    if (source.w <= 0 || source.h <= 0 || plan.area.w <= 0) {
        plan.prescaled = source;
        plan.smooth = false;
        return plan;
    }
    // Each axis has its own multiple: 320x200 in 1440x1080 gives 4 and 5, so 1280x1000 and
    // smoothing for the rest; in 1600x1200 it gives 5 and 6, an exact fit. An area smaller than
    // the source keeps the multiple at 1.
    int kx = std::max(1, plan.area.w / source.w);
    int ky = std::max(1, plan.area.h / source.h);
    plan.prescaled = Size{source.w * kx, source.h * ky};
    plan.smooth = plan.prescaled.w != plan.area.w || plan.prescaled.h != plan.area.h;
    return plan;
}

Size windowSize(std::optional<int> scale, Size desktop) {
    constexpr int kDefaultScale = 3;
    // On a desktop of 1366x700, three steps would need a height of 720, so the window becomes
    // 640x480. A desktop size of 0 or less leaves the scale as it is.
    int n = scale.value_or(kDefaultScale);
    while (n > 1 && desktop.w > 0 && desktop.h > 0 && (320 * n > desktop.w || 240 * n > desktop.h)) --n;
    return Size{320 * n, 240 * n};
}

// Both lengths must be above 0, and source positions must fit 16 bits. From 200 to 1080, k is 5
// and the grid 1000: output pixel 5 lands at 1175 / 256, which is cell 4 with fraction 151. Cells
// 4 and 5 belong to source pixels 0 and 1, so it blends those two with weight 151 for the second.
PictureScaler::Axis PictureScaler::planAxis(int source, int area) {
    Axis axis;
    axis.first.resize(size_t(area));
    axis.weight.resize(size_t(area));
    const int64_t k = std::max(1, area / source);
    const int64_t whole = source * k;  // the grid of whole multiples
    if (whole == area) axis.repeat = int(k);
    for (int i = 0; i < area; ++i) {
        if (whole == area) {
            axis.first[size_t(i)] = uint16_t(i / k);
            continue;
        }
        // The centre of output pixel i on that grid, in 256ths of a grid
        // pixel: (i + 1/2) * whole / area - 1/2, held at the first pixel.
        int64_t u = ((2 * int64_t(i) + 1) * whole * 256 - 256 * int64_t(area)) / (2 * int64_t(area));
        u = std::max<int64_t>(u, 0);
        int64_t cell = u >> 8, fraction = u & 255;
        // The last cell has no neighbour to blend with. Its weight of 0 keeps the scaler from
        // reading past the last source pixel or row.
        if (cell >= whole - 1) cell = whole - 1, fraction = 0;
        int64_t a = cell / k, b = (cell + 1) / k;
        axis.first[size_t(i)] = uint16_t(a);
        // Inside one source pixel's run of copies nothing is blended.
        axis.weight[size_t(i)] = uint16_t(b == a ? 0 : fraction);
        axis.blends = axis.blends || axis.weight[size_t(i)] != 0;
    }
    return axis;
}

void PictureScaler::Axis::span(int from, int to, int& outFrom, int& outTo) const {
    // An output pixel with a weight also reads the source pixel after its first, so it counts as
    // touched by a change there. Both searches rely on the first pixels never decreasing along the
    // axis. When shrinking, a source pixel may be read by no output pixel, and the span is then
    // empty.
    int n = int(first.size());
    outFrom = 0;
    while (outFrom < n && first[size_t(outFrom)] + (weight[size_t(outFrom)] ? 1 : 0) < from) ++outFrom;
    outTo = n;
    while (outTo > outFrom && first[size_t(outTo - 1)] >= to) --outTo;
}

namespace {

// The weight of b is 0 to 255 in 256ths: 0 and 255 at weight 151 give (255 * 151 + 128) >> 8 =
// 150.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
    // Rounded, two channels at a time: no lane can reach the next.
    uint32_t rb = (((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
    uint32_t g = (((a & 0x00FF00u) * (256 - w) + (b & 0x00FF00u) * w + 0x008000u) >> 8) & 0x00FF00u;
    return rb | g;
}

inline uint32_t rgbWord(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// Output columns [from, to) of a row whose every source pixel is repeated K
// times: whole runs of K stores, with a count the compiler knows, between
// the partial runs at either end.
template <int K>
void repeatRow(const uint8_t* row, uint32_t* out, int from, int to) {
    // With K = 4, columns 5 to 13 go as 5 to 7 singly, 8 to 11 as one run, then 12 and 13 singly.
    int i = from;
    for (; i < to && i % K; ++i) out[i] = rgbWord(row + size_t(i / K) * 3);
    for (; i + K <= to; i += K) {
        uint32_t word = rgbWord(row + size_t(i / K) * 3);
        for (int j = 0; j < K; ++j) out[i + j] = word;
    }
    for (; i < to; ++i) out[i] = rgbWord(row + size_t(i / K) * 3);
}

// Byte by byte in blocks of 16, which the compiler does in one go each.
void blendRow(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict out, size_t bytes,
              unsigned w) {
    // The two weights add up to 256, so a sum is at most 255 * 256 + 128 = 65408 and fits 16 bits.
    const uint16_t down = uint16_t(w), up = uint16_t(256 - w);
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16)
        for (size_t j = i; j < i + 16; ++j) out[j] = uint8_t(uint16_t(a[j] * up + b[j] * down + 128) >> 8);
    for (; i < bytes; ++i) out[i] = uint8_t(uint16_t(a[i] * up + b[i] * down + 128) >> 8);
}

}  // namespace

void PictureScaler::widenRow(int y, int from, int to) {
    // Reads the kept frame, not the new one, so update must copy a row there before widening it.
    const uint8_t* row = previous_.data() + size_t(y) * size_t(source_.w) * 3;
    uint32_t* out = widened_.data() + size_t(y) * size_t(area_.w);
    const uint16_t* first = across_.first.data();
    const uint16_t* weight = across_.weight.data();
    switch (across_.repeat) {
    case 1: repeatRow<1>(row, out, from, to); return;
    case 2: repeatRow<2>(row, out, from, to); return;
    case 3: repeatRow<3>(row, out, from, to); return;
    case 4: repeatRow<4>(row, out, from, to); return;
    default: break;
    }
    if (!across_.blends) {
        // Whole multiples: each source pixel once into a word, then repeated.
        int i = from;
        while (i < to) {
            uint16_t x = first[i];
            uint32_t word = rgbWord(row + size_t(x) * 3);
            do out[i++] = word;
            while (i < to && first[i] == x);
        }
        return;
    }
    for (int i = from; i < to; ++i) {
        const uint8_t* p = row + size_t(first[i]) * 3;
        uint32_t a = rgbWord(p);
        // Without a weight the next pixel isn't read; at the end of a row there is none.
        out[i] = weight[i] ? blend(a, rgbWord(p + 3), weight[i]) : a;
    }
}

Rect PictureScaler::update(const machine::Frame& frame, Size area) {
    Size source{frame.width, frame.height};
    const size_t rowBytes = size_t(std::max(source.w, 0)) * 3;
    // A frame with fewer bytes than its size calls for is turned away too, before anything reads
    // it.
    if (source.w <= 0 || source.h <= 0 || area.w <= 0 || area.h <= 0 || frame.rgb.size() < rowBytes * size_t(source.h)) {
        valid_ = false;
        return {};
    }
    if (!valid_ || source != source_ || area != area_) {
        source_ = source;
        area_ = area;
        across_ = planAxis(source.w, area.w);
        down_ = planAxis(source.h, area.h);
        previous_.assign(frame.rgb.begin(), frame.rgb.begin() + std::ptrdiff_t(rowBytes * size_t(source.h)));
        widened_.assign(size_t(source.h) * size_t(area.w), 0);
        for (int y = 0; y < source.h; ++y) widenRow(y, 0, area.w);
        valid_ = true;
        return Rect{0, 0, area.w, area.h};
    }
    // The box around every pixel that changed.
    int y0 = -1, y1 = -1, x0 = source.w, x1 = 0;
    for (int y = 0; y < source.h; ++y) {
        const uint8_t* now = frame.rgb.data() + size_t(y) * rowBytes;
        uint8_t* before = previous_.data() + size_t(y) * rowBytes;
        if (std::memcmp(now, before, rowBytes) == 0) continue;
        // The rows are known to differ, so both searches stop at a differing byte without a bound
        // of their own.
        size_t l = 0, r = rowBytes - 1;
        while (now[l] == before[l]) ++l;
        while (now[r] == before[r]) --r;
        // From bytes to pixels, the right end exclusive: changes from byte 7 to byte 12 give
        // pixels 2 to 4, so x0 = 2 and x1 = 5.
        x0 = std::min(x0, int(l / 3));
        x1 = std::max(x1, int(r / 3) + 1);
        if (y0 < 0) y0 = y;
        y1 = y + 1;
        std::memcpy(before, now, rowBytes);
    }
    if (y0 < 0) return {};
    Rect r;
    int right, bottom;
    across_.span(x0, x1, r.x, right);
    // Widening comes after the whole comparison, because the columns to redo are known just then.
    // Rows outside the box still match the kept frame.
    for (int y = y0; y < y1; ++y) widenRow(y, r.x, right);
    down_.span(y0, y1, r.y, bottom);
    r.w = right - r.x;
    r.h = bottom - r.y;
    return r;
}

void PictureScaler::draw(const Rect& part, uint8_t* dest, int pitch) const {
    if (!valid_ || part.w <= 0 || part.h <= 0) return;
    for (int y = part.y; y < part.y + part.h; ++y) {
        uint8_t* out = dest + size_t(y - part.y) * size_t(pitch);
        size_t a = size_t(down_.first[size_t(y)]);
        const uint32_t* upper = widened_.data() + a * size_t(area_.w) + size_t(part.x);
        unsigned w = down_.weight[size_t(y)];
        // An unblended output row is a plain copy of one widened row; otherwise the widened row
        // right below it is mixed in.
        if (w == 0) {
            std::memcpy(out, upper, size_t(part.w) * 4);
        } else {
            blendRow(reinterpret_cast<const uint8_t*>(upper), reinterpret_cast<const uint8_t*>(upper + area_.w), out,
                     size_t(part.w) * 4, w);
        }
    }
}

}  // namespace host
