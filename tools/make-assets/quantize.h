// Reducing a true-colour rendering to palette indices: a palette chosen for
// the picture by median cut, and the mapping with or without error diffusion.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/make-assets/art.h"
#include "tools/make-assets/assets.h"

namespace makeassets {

struct Colour6 {
    int r = 0, g = 0, b = 0;
    bool operator==(const Colour6&) const = default;
};

inline Colour6 toColour6(Rgb c) {
    auto q = [](double v) { return int(clamp01(v) * 63 + 0.5); };
    return {q(c.r), q(c.g), q(c.b)};
}

// Up to `count` colours that represent the pixels picked by `use` (all when
// empty) of the image well: median cut on the DAC's 6-bit grid, then a few
// rounds of k-means. Deterministic: ties fall to the lower colour.
std::vector<Colour6> choosePalette(const RgbImage& image, const std::vector<uint8_t>& use, int count);

// Writes the colours into the palette at the given entries (in order).
void placeColours(Bytes& palette, const std::vector<int>& entries, const std::vector<Colour6>& colours);

enum class Dither { none, errorDiffusion };

// Maps the pixels picked by `use` to the nearest of `entries` in `palette`,
// writing the index into `out` (width x height bytes).
void mapToEntries(const RgbImage& image, const std::vector<uint8_t>& use, const Bytes& palette,
                  const std::vector<int>& entries, Dither dither, Bytes& out);

// The entries lo..hi, skipping any listed in `except`.
std::vector<int> entryRange(int lo, int hi, std::initializer_list<int> except = {});

}  // namespace makeassets
