/*
 * Turns true-colour pixels into palette indices in steps that a caller runs in order:
 * choosePalette picks colours, placeColours stores them at given entries, and mapToEntries gives
 * each picked pixel its nearest entry. Distances are taken in DAC steps of 0..63, and choosing and
 * mapping share the weights in kWeight, so both judge nearness alike. choosePalette may return
 * fewer colours than asked for, so the caller must cut its entry list to match before mapping.
 */
#include "tools/make-assets/quantize.h"

#include <algorithm>
#include <array>
#include <map>

namespace makeassets {

namespace {

struct Weighted {
    Colour6 c;
    uint64_t w;
};

int component(const Colour6& c, int axis) { return axis == 0 ? c.r : axis == 1 ? c.g : c.b; }

// Error weights of the three components: the eye is least sensitive to blue.
constexpr int kWeight[3] = {3, 4, 2};

// A group of histogram colours during median cut. weight, spread and axis hold good only after
// measure(), which must follow each change to items.
struct Box {
    std::vector<Weighted> items;
    uint64_t weight = 0;
    // Weighted spread along the axis with the largest range, and that axis.
    double spread = 0;
    int axis = 0;
    void measure() {
        weight = 0;
        for (auto& i : items) weight += i.w;
        spread = 0;
        axis = 0;
        for (int a = 0; a < 3; ++a) {
            double sum = 0, sum2 = 0;
            for (auto& i : items) {
                double v = component(i.c, a);
                sum += v * double(i.w);
                sum2 += v * v * double(i.w);
            }
            // The sum of squared deviations from the mean, not divided by the weight, so a box
            // with many pixels counts for more. Two green pixels at 10 and 20 give (500 - 900 / 2)
            // * 4 = 200.
            double var = weight ? (sum2 - sum * sum / double(weight)) * kWeight[a] : 0;
            if (var > spread) {
                spread = var;
                axis = a;
            }
        }
    }
    Colour6 mean() const {
        uint64_t s[3] = {};
        for (auto& i : items)
            for (int a = 0; a < 3; ++a) s[a] += uint64_t(component(i.c, a)) * i.w;
        // Adding half the weight rounds to nearest: a sum of 30 over 4 pixels gives 32 / 4 = 8.
        auto m = [&](int a) { return weight ? int((s[a] + weight / 2) / weight) : 0; };
        return {m(0), m(1), m(2)};
    }
};

int distance(const Colour6& a, const Colour6& b) {
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return kWeight[0] * dr * dr + kWeight[1] * dg * dg + kWeight[2] * db * db;
}

}  // namespace

std::vector<Colour6> choosePalette(const RgbImage& image, const std::vector<uint8_t>& use, int count) {
    std::map<int, uint64_t> histogram;  // ordered by colour, so the result never depends on hashing
    for (size_t i = 0; i < image.px.size(); ++i) {
        if (!use.empty() && !use[i]) continue;
        Colour6 c = toColour6(image.px[i]);
        ++histogram[(c.r << 12) | (c.g << 6) | c.b];
    }
    std::vector<Box> boxes(1);
    for (auto& [key, w] : histogram) boxes[0].items.push_back({{key >> 12, (key >> 6) & 63, key & 63}, w});
    if (boxes[0].items.empty()) return {};
    boxes[0].measure();
    while (int(boxes.size()) < count) {
        size_t pick = 0;
        for (size_t i = 1; i < boxes.size(); ++i)
            if (boxes[i].spread > boxes[pick].spread) pick = i;
        Box& b = boxes[pick];
        // pick has the largest spread, so when it cannot be divided no other box can, and the
        // palette stays shorter than count.
        if (b.items.size() < 2 || b.spread <= 0) break;
        int axis = b.axis;
        std::stable_sort(b.items.begin(), b.items.end(),
                         [axis](const Weighted& x, const Weighted& y) { return component(x.c, axis) < component(y.c, axis); });
        // Cuts where the running weight reaches half. Weights 5, 1, 1, 1 cut after the first
        // colour, since 5 >= 4; weights 1, 1, 1, 9 cut after the third. The loop stops before the
        // last item, so both parts keep at least one colour.
        uint64_t half = b.weight / 2, run = 0;
        size_t cut = 1;
        for (size_t i = 0; i + 1 < b.items.size(); ++i) {
            run += b.items[i].w;
            cut = i + 1;
            if (run >= half) break;
        }
        // b refers into boxes and push_back may move that storage, so the work on b is finished
        // before the new box is added.
        Box other;
        other.items.assign(b.items.begin() + long(cut), b.items.end());
        b.items.resize(cut);
        b.measure();
        other.measure();
        boxes.push_back(std::move(other));
    }
    std::vector<Colour6> colours;
    for (auto& b : boxes) colours.push_back(b.mean());
    // A few rounds of k-means over the histogram tighten the cut's colours.
    std::vector<Weighted> all;
    for (auto& [key, w] : histogram) all.push_back({{key >> 12, (key >> 6) & 63, key & 63}, w});
    for (int round = 0; round < 6; ++round) {
        std::vector<std::array<uint64_t, 4>> acc(colours.size(), {0, 0, 0, 0});
        for (auto& it : all) {
            size_t best = 0;
            int bestD = distance(it.c, colours[0]);
            for (size_t k = 1; k < colours.size(); ++k) {
                int d = distance(it.c, colours[k]);
                if (d < bestD) bestD = d, best = k;
            }
            acc[best][0] += uint64_t(it.c.r) * it.w;
            acc[best][1] += uint64_t(it.c.g) * it.w;
            acc[best][2] += uint64_t(it.c.b) * it.w;
            acc[best][3] += it.w;
        }
        // A colour that attracted no pixels keeps its value, which also avoids dividing by zero.
        for (size_t k = 0; k < colours.size(); ++k)
            if (uint64_t w = acc[k][3])
                colours[k] = {int((acc[k][0] + w / 2) / w), int((acc[k][1] + w / 2) / w), int((acc[k][2] + w / 2) / w)};
    }
    // Rounding to the 6-bit grid can bring two colours together, and a duplicate would take up an
    // entry for nothing.
    std::vector<Colour6> unique;
    for (auto& c : colours)
        if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
    return unique;
}

void placeColours(Bytes& palette, const std::vector<int>& entries, const std::vector<Colour6>& colours) {
    for (size_t i = 0; i < entries.size() && i < colours.size(); ++i) {
        palette[entries[i] * 3] = uint8_t(colours[i].r);
        palette[entries[i] * 3 + 1] = uint8_t(colours[i].g);
        palette[entries[i] * 3 + 2] = uint8_t(colours[i].b);
    }
}

void mapToEntries(const RgbImage& image, const std::vector<uint8_t>& use, const Bytes& palette,
                  const std::vector<int>& entries, Dither dither, Bytes& out) {
    int w = image.width, h = image.height;
    // Errors carried in DAC steps, one row ahead.
    std::vector<Rgb> err(size_t(w + 2) * 2);
    auto errAt = [&](int row, int x) -> Rgb& { return err[size_t(row & 1) * (w + 2) + x + 1]; };
    for (int y = 0; y < h; ++y) {
        // These slots still hold an older row's errors and must be zeroed before this row adds to
        // them.
        for (int x = -1; x <= w; ++x) errAt(y + 1, x) = {};
        for (int x = 0; x < w; ++x) {
            size_t i = size_t(y) * w + x;
            if (!use.empty() && !use[i]) continue;
            Rgb want = image.px[i] * 63.0;
            if (dither == Dither::errorDiffusion) want = want + errAt(y, x);
            size_t best = 0;
            double bestD = 1e30;
            for (size_t k = 0; k < entries.size(); ++k) {
                const uint8_t* p = &palette[entries[k] * 3];
                double dr = want.r - p[0], dg = want.g - p[1], db = want.b - p[2];
                double d = kWeight[0] * dr * dr + kWeight[1] * dg * dg + kWeight[2] * db * db;
                if (d < bestD) bestD = d, best = k;
            }
            // Pixels not picked keep their byte in out, so several layers can be mapped into one
            // picture. entries must hold at least one index by now.
            out[i] = uint8_t(entries[best]);
            if (dither == Dither::errorDiffusion) {
                const uint8_t* p = &palette[entries[best] * 3];
                Rgb e = want - Rgb{double(p[0]), double(p[1]), double(p[2])};
                // Bounded, so a colour far outside the palette cannot smear
                // streaks across the picture.
                e = {clampd(e.r, -8, 8), clampd(e.g, -8, 8), clampd(e.b, -8, 8)};
                // Floyd-Steinberg shares: 7 + 3 + 5 + 1 = 16, so the whole bounded error is passed
                // on to pixels not yet visited. An unpicked pixel or an edge slot drops its share.
                errAt(y, x + 1) = errAt(y, x + 1) + e * (7 / 16.0);
                errAt(y + 1, x - 1) = errAt(y + 1, x - 1) + e * (3 / 16.0);
                errAt(y + 1, x) = errAt(y + 1, x) + e * (5 / 16.0);
                errAt(y + 1, x + 1) = errAt(y + 1, x + 1) + e * (1 / 16.0);
            }
        }
    }
}

std::vector<int> entryRange(int lo, int hi, std::initializer_list<int> except) {
    std::vector<int> v;
    // hi is included: 128 to 142 gives fifteen entries, and lo above hi gives none.
    for (int i = lo; i <= hi; ++i)
        if (std::find(except.begin(), except.end(), i) == except.end()) v.push_back(i);
    return v;
}

}  // namespace makeassets
