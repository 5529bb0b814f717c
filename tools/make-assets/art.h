// Small rendering helpers shared by the pictures: colours, a deterministic
// sine and a hash noise.
//
// Every asset must come out byte for byte the same on every build (normal,
// sanitizer, any optimisation level), so nothing here calls the C library's
// transcendental functions, whose last bit may differ between a compile-time
// fold and the run-time library. Only + - * / and sqrt appear, all of which
// IEEE double rounds exactly the same way everywhere.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/media/exact_math.h"

namespace makeassets {

inline constexpr double kPi = 3.14159265358979323846;

inline double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
inline double smoothstep(double e0, double e1, double x) {
    double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// sin, cos and e^x identical on every build.
using exactmath::dexp;
using exactmath::dsin;
inline double dcos(double x) { return dsin(x + kPi / 2); }
// x^n for whole n by repeated squaring.
double ipow(double x, int n);

struct Rgb {
    double r = 0, g = 0, b = 0;
};
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb mixRgb(Rgb a, Rgb b, double t) { return a + (b - a) * t; }
// A colour given in the DAC's 0..63 steps.
inline Rgb dac(int r, int g, int b) { return {r / 63.0, g / 63.0, b / 63.0}; }

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) {
    double l = length(a);
    return l > 0 ? a * (1 / l) : Vec3{0, 0, 1};
}
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A picture of true colours before it is reduced to palette indices.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<Rgb> px;
    RgbImage(int w, int h, Rgb fill = {}) : width(w), height(h), px(size_t(w) * h, fill) {}
    Rgb& at(int x, int y) { return px[size_t(y) * width + x]; }
    const Rgb& at(int x, int y) const { return px[size_t(y) * width + x]; }
};

// Integer hash of a lattice point, and smooth value noise built on it: the
// textures are seeded by position alone, never by time or the environment.
uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed);
double valueNoise(double x, double y, double z, uint32_t seed);        // 0..1
double fractalNoise(double x, double y, double z, int octaves, uint32_t seed);  // about 0..1

// The 4x4 ordered-dither threshold, 0..15 scaled into (0, 1).
double bayer4(int x, int y);
double bayer8(int x, int y);

// A VGA pixel is 1.2 times as tall as it is wide on a 4:3 monitor; shapes are
// drawn in square units and squeezed by this much vertically.
inline constexpr double kPixelAspect = 1.2;

}  // namespace makeassets
