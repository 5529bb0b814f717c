/*
 * Supplies repeatable noise and dither thresholds computed from coordinates alone. The noise is
 * layered: hash3 scrambles a lattice point, valueNoise blends the eight corners around a position,
 * and fractalNoise sums that at rising frequencies.
 */
#include "tools/make-assets/art.h"

namespace makeassets {

// For n = 5, binary 101, r picks up x and then x^4, skipping x^2. An n of zero or less gives 1.
double ipow(double x, int n) {
    double r = 1;
    while (n > 0) {
        if (n & 1) r *= x;
        x *= x;
        n >>= 1;
    }
    return r;
}

// Unsigned arithmetic wraps, so negative coordinates and overflow are well defined.
uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u;
    h ^= uint32_t(x) * 0x85EBCA77u;
    h = (h << 13) | (h >> 19);
    h ^= uint32_t(y) * 0xC2B2AE3Du;
    h = (h << 11) | (h >> 21);
    h ^= uint32_t(z) * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

double valueNoise(double x, double y, double z, uint32_t seed) {
    double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int32_t ix = int32_t(fx), iy = int32_t(fy), iz = int32_t(fz);
    double tx = x - fx, ty = y - fy, tz = z - fz;
    // This curve is flat at 0 and 1, so neighbouring cells meet without a crease.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    tz = tz * tz * (3 - 2 * tz);
    // The top 24 bits over 2^24 give a value from 0 to just under 1.
    auto v = [&](int dx, int dy, int dz) { return (hash3(ix + dx, iy + dy, iz + dz, seed) >> 8) / double(1 << 24); };
    double a = mix(mix(v(0, 0, 0), v(1, 0, 0), tx), mix(v(0, 1, 0), v(1, 1, 0), tx), ty);
    double b = mix(mix(v(0, 0, 1), v(1, 0, 1), tx), mix(v(0, 1, 1), v(1, 1, 1), tx), ty);
    return mix(a, b, tz);
}

double fractalNoise(double x, double y, double z, int octaves, uint32_t seed) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * valueNoise(x, y, z, seed + uint32_t(i) * 101u);
        norm += amp;
        x *= 2.03;
        y *= 2.03;
        z *= 2.03;
        amp *= 0.5;
    }
    // Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875; dividing by that restores the range. At
    // least one octave is needed, or this is 0 / 0.
    return sum / norm;
}

double bayer4(int x, int y) {
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (m[y & 3][x & 3] + 0.5) / 16.0;
}

double bayer8(int x, int y) {
    // The 8x8 matrix from the 2x2 one: the lowest coordinate bits pick the
    // most significant quarter, so neighbours are as far apart as possible.
    static const int m2[2][2] = {{0, 2}, {3, 1}};
    int v = 0;
    // For x = 1, y = 0, bit 0 picks 2 and shifts it by 4, giving 32 and a threshold of 32.5 / 64.
    for (int bit = 0; bit < 3; ++bit) v |= m2[(y >> bit) & 1][(x >> bit) & 1] << (2 * (2 - bit));
    return (v + 0.5) / 64.0;
}

}  // namespace makeassets
