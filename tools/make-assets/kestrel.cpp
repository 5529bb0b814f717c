#include "tools/make-assets/kestrel.h"

#include <algorithm>

#include "tools/make-assets/art.h"

namespace makeassets {

namespace {

// --- distance primitives -------------------------------------------------

double sdEllipsoid(Vec3 p, Vec3 r) {
    // A bound, not exact, but close enough near the surface for marching.
    Vec3 q{p.x / r.x, p.y / r.y, p.z / r.z};
    Vec3 q2{p.x / (r.x * r.x), p.y / (r.y * r.y), p.z / (r.z * r.z)};
    double k0 = length(q), k1 = length(q2);
    return k1 > 0 ? k0 * (k0 - 1) / k1 : -std::min(r.x, std::min(r.y, r.z));
}

// A capsule whose radius runs from ra at a to rb at b.
double sdTaper(Vec3 p, Vec3 a, Vec3 b, double ra, double rb) {
    Vec3 ba = b - a, pa = p - a;
    double t = clamp01(dot(pa, ba) / dot(ba, ba));
    return length(pa - ba * t) - mix(ra, rb, t);
}

double smin(double a, double b, double k) {
    double h = clamp01(0.5 + 0.5 * (b - a) / k);
    return mix(b, a, h) - k * h * (1 - h);
}

// A rotation in the picture plane (about z): the bird's parts lean.
struct Tilt {
    double c, s;
    explicit Tilt(double degrees) : c(dcos(degrees * kPi / 180)), s(dsin(degrees * kPi / 180)) {}
    // Into the part's own frame.
    Vec3 in(Vec3 p) const { return {c * p.x + s * p.y, -s * p.x + c * p.y, p.z}; }
};

// --- the bird -------------------------------------------------------------

enum Part : uint8_t { kBody, kHead, kBeak, kEye, kWing, kTail, kThigh, kFoot, kBranch, kParts };

struct Sample {
    double d;
    Part part;
};

const Vec3 kBodyAt{0, 0, 0};
const Vec3 kHeadAt{-15, 57, 0};
const Vec3 kEyeAt{-23, 61, 13.5};
const Vec3 kTailAt{21, -74, -2};
const Vec3 kBranchA{-92, -68, 0}, kBranchB{120, -57, 0};
const Tilt kBodyTilt(-17), kWingTilt(-9), kTailTilt(13), kHeadTilt(-8);

double body(Vec3 p) {
    double d = sdEllipsoid(kBodyTilt.in(p - kBodyAt), {23, 45, 21});
    // The breast swells forward, the belly rounds under it.
    d = smin(d, sdEllipsoid(p - Vec3{-9, 14, 0}, {21, 26, 19}), 8);
    d = smin(d, sdEllipsoid(p - Vec3{-4, -25, 0}, {18, 19, 16}), 8);
    return d;
}

double head(Vec3 p) { return sdEllipsoid(kHeadTilt.in(p - kHeadAt), {21, 18.5, 18.5}); }

double beak(Vec3 p) {
    double d = sdTaper(p, {-30, 55, 0}, {-39.5, 50.5, 0}, 6.2, 3.0);
    return smin(d, sdTaper(p, {-39.5, 50.5, 0}, {-41.5, 44.5, 0}, 3.0, 0.7), 1.5);
}

double eye(Vec3 p) { return length(p - kEyeAt) - 5.3; }

double wing(Vec3 p, double side) {
    Vec3 q = kWingTilt.in(p - Vec3{6, -8, 14 * side});
    double d = sdEllipsoid(q, {21, 52, 9.5});
    // The folded primaries run on as a narrower point over the tail.
    d = smin(d, sdEllipsoid(kWingTilt.in(p - Vec3{20, -56, 10.5 * side}), {9, 30, 5.5}), 6);
    return d;
}

double tail(Vec3 p) { return sdEllipsoid(kTailTilt.in(p - kTailAt), {11.5, 44, 4.5}); }

double thigh(Vec3 p) {
    return std::min(sdEllipsoid(p - Vec3{-5, -41, 9}, {11, 13, 9}), sdEllipsoid(p - Vec3{-3, -41, -9}, {11, 13, 9}));
}

double foot(Vec3 p) {
    double d = 1e9;
    // Two feet, the near one forward, each with three toes curled over the
    // branch and one behind it.
    for (double z : {12.0, -7.0}) {
        d = std::min(d, sdTaper(p, {-5, -46, z}, {-7, -54.5, z}, 3.0, 2.6));
        d = std::min(d, sdTaper(p, {-7, -54.5, z}, {-17, -56, z + 1.5}, 2.5, 1.6));
        d = std::min(d, sdTaper(p, {-17, -56, z + 1.5}, {-19, -60, z + 2}, 1.6, 1.0));
        d = std::min(d, sdTaper(p, {-7, -54.5, z}, {-14, -57, z + 6.5}, 2.4, 1.5));
        d = std::min(d, sdTaper(p, {-7, -54.5, z}, {3, -57, z - 1}, 2.3, 1.5));
    }
    return d;
}

double branch(Vec3 p) {
    double d = sdTaper(p, kBranchA, kBranchB, 7.2, 8.6);
    // A short twig, broken off, so the branch is not a plain rod.
    d = smin(d, sdTaper(p, {-52, -66, 2}, {-70, -86, 6}, 3.6, 1.8), 3);
    d = smin(d, sdTaper(p, {58, -60, -2}, {76, -40, -5}, 3.2, 1.4), 3);
    // Bark ridges along the wood.
    Vec3 axis = normalize(kBranchB - kBranchA);
    double along = dot(p - kBranchA, axis);
    d -= 0.55 * valueNoise(along * 0.18, p.y * 0.9, p.z * 0.9, 77);
    return d;
}

Sample scene(Vec3 p) {
    Sample s{body(p), kBody};
    auto take = [&s](double d, Part part) {
        if (d < s.d) s = {d, part};
    };
    // The head joins the body through a soft neck.
    double h = head(p);
    double joined = smin(s.d, h, 10);
    s.d = joined;
    if (h < body(p)) s.part = kHead;
    take(beak(p), kBeak);
    take(eye(p), kEye);
    double w = std::min(wing(p, 1), wing(p, -1));
    take(w, kWing);
    double t = tail(p);
    take(t, kTail);
    take(thigh(p), kThigh);
    take(foot(p), kFoot);
    take(branch(p), kBranch);
    return s;
}

double distanceAt(Vec3 p) { return scene(p).d; }

Vec3 normalAt(Vec3 p) {
    // The tetrahedral difference: four samples instead of six.
    const double e = 0.25;
    Vec3 k0{1, -1, -1}, k1{-1, -1, 1}, k2{-1, 1, -1}, k3{1, 1, 1};
    Vec3 n = k0 * distanceAt(p + k0 * e) + k1 * distanceAt(p + k1 * e) + k2 * distanceAt(p + k2 * e) +
             k3 * distanceAt(p + k3 * e);
    return normalize(n);
}

double softShadow(Vec3 p, Vec3 l) {
    double res = 1, t = 1.0;
    for (int i = 0; i < 40 && t < 140; ++i) {
        double h = distanceAt(p + l * t);
        if (h < 0.02) return 0;
        res = std::min(res, 7 * h / t);
        t += clampd(h, 0.6, 12);
    }
    return clamp01(res);
}

double occlusion(Vec3 p, Vec3 n) {
    double occ = 0, scale = 1;
    for (int i = 1; i <= 5; ++i) {
        double h = 2.2 * i;
        occ += (h - distanceAt(p + n * h)) * scale;
        scale *= 0.7;
    }
    return clamp01(1 - 0.045 * occ);
}

// Dark speckles: the distance to the nearest of one jittered point per cell.
double speckle(Vec3 p, double cell, uint32_t seed, double stretch) {
    double fx = std::floor(p.x / cell), fy = std::floor(p.y / cell), fz = std::floor(p.z / cell);
    double best = 1e9;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int32_t cx = int32_t(fx) + dx, cy = int32_t(fy) + dy, cz = int32_t(fz) + dz;
                uint32_t h = hash3(cx, cy, cz, seed);
                Vec3 q{(cx + (h & 255) / 255.0) * cell, (cy + ((h >> 8) & 255) / 255.0) * cell,
                       (cz + ((h >> 16) & 255) / 255.0) * cell};
                // Drops, pointed at the top and round below, as the
                // markings are.
                Vec3 dq = p - q;
                dq.y *= dq.y > 0 ? stretch * 0.8 : stretch * 1.4;
                dq.x *= 1 + 0.5 * clamp01(dq.y / cell * 3);
                best = std::min(best, length(dq));
            }
    return best / cell;
}

struct Surface {
    Material material;
    double albedo;  // scales the light
    double gloss;   // strength of the sharp highlight
};

Surface paint(Vec3 p, Vec3 n, Part part) {
    switch (part) {
        case kBranch: {
            Vec3 axis = normalize(kBranchB - kBranchA);
            double along = dot(p - kBranchA, axis);
            double grain = fractalNoise(along * 0.08, p.y * 0.5, p.z * 0.5, 3, 11);
            if (fractalNoise(p.x * 0.09, p.y * 0.09, p.z * 0.09, 3, 23) > 0.64 && n.y > -0.1) return {kLichen, 0.95, 0};
            return {kBark, 0.7 + 0.45 * grain, 0};
        }
        case kFoot:
            return {kYellow, 0.95, 0.25};
        case kBeak: {
            double t = clamp01((-p.x - 30) / 11.5);
            if (t < 0.22) return {kYellow, 1.0, 0.3};
            return {t > 0.75 ? kDark : kSlate, 0.85, 0.5};
        }
        case kEye: {
            Vec3 d = p - kEyeAt;
            if (length(Vec3{d.x, d.y, 0}) > 4.7) return {kYellow, 0.9, 0.2};
            return {kDark, 0.35, 1.6};
        }
        case kHead: {
            Vec3 e = p - kEyeAt;
            double ring = length(Vec3{e.x, e.y, 0});
            if (p.z > 8 && ring < 6.0) return {kYellow, 0.85, 0.2};
            // The moustache: a dark drop from below the eye, narrowing.
            double below = kEyeAt.y - p.y;
            double mx = p.x - (kEyeAt.x + 2 + below * 0.1);
            if (p.z > 6 && below > 4 && below < 17 && std::abs(mx) < 2.3 - below * 0.07) return {kSlate, 0.45, 0};
            // Pale cheek and throat under the grey cap.
            double capLine = kHeadAt.y + 1 - (p.x - kHeadAt.x) * 0.35;
            if (p.y < capLine && p.x < kHeadAt.x + 10) return {kCream, 1.0, 0};
            double fine = valueNoise(p.x * 0.6, p.y * 0.6, p.z * 0.6, 5);
            return {kSlate, 0.88 + 0.16 * fine, 0.1};
        }
        case kWing: {
            Vec3 q = kWingTilt.in(p - Vec3{6, -8, 0});
            // Below the coverts the long flight feathers, dark with pale edges.
            if (q.y < -30 + 6 * (valueNoise(q.x * 0.3, 0, 0, 8) - 0.5)) {
                double edge = valueNoise(q.x * 0.2, q.y * 0.05, p.z * 0.2, 9);
                double stripe = std::abs(std::fmod(q.x + 40 + q.y * 0.15, 5.5) - 2.75);
                return {kDark, 0.75 + 0.3 * edge + (stripe < 0.6 ? 0.35 : 0), 0.05};
            }
            if (speckle(q, 6.5, 31, 0.8) < 0.3) return {kDark, 0.8, 0};
            double fine = valueNoise(p.x * 0.4, p.y * 0.4, p.z * 0.4, 3);
            return {kRufous, 0.85 + 0.22 * fine, 0.05};
        }
        case kTail: {
            Vec3 q = kTailTilt.in(p - kTailAt);
            if (q.y < -40) return {kPale, 0.85, 0};
            if (q.y < -28) return {kDark, 0.8, 0};
            return {kSlate, 0.9, 0.05};
        }
        case kThigh:
            return {kCream, 0.82 + 0.2 * valueNoise(p.x * 0.5, p.y * 0.9, p.z * 0.5, 13), 0};
        case kBody:
        default: {
            Vec3 q = kBodyTilt.in(p - kBodyAt);
            // Breast and belly face forwards; the back carries the colour.
            double front = -q.x + 6 * (fractalNoise(p.x * 0.12, p.y * 0.12, p.z * 0.12, 2, 17) - 0.5);
            if (front > 4 || n.x < -0.55) {
                if (p.y < 38 && speckle(p, 6, 41, 0.55) < 0.2 + 0.06 * clamp01((20 - p.y) / 40))
                    return {kDark, 0.7, 0};
                return {kCream, 0.9 + 0.15 * valueNoise(p.x * 0.5, p.y * 0.5, p.z * 0.5, 19), 0};
            }
            if (speckle(q, 7, 37, 0.8) < 0.3) return {kDark, 0.8, 0};
            return {kRufous, 0.9 + 0.18 * valueNoise(p.x * 0.4, p.y * 0.4, p.z * 0.4, 29), 0.05};
        }
    }
}

struct Shaded {
    Material material = kNone;
    double brightness = 0;
};

Shaded shadeRay(double wx, double wy) {
    // Straight in from the viewer, which stands at +z.
    Vec3 ro{wx, wy, 80}, rd{0, 0, -1};
    double t = 0;
    for (int i = 0; i < 120 && t < 170; ++i) {
        Vec3 p = ro + rd * t;
        Sample s = scene(p);
        if (s.d < 0.05) {
            Vec3 n = normalAt(p);
            Surface surf = paint(p, n, s.part);
            const Vec3 key = normalize(Vec3{-0.62, 0.72, 0.38});
            const Vec3 rim = normalize(Vec3{0.85, 0.25, -0.45});
            const Vec3 fill = normalize(Vec3{0.5, -0.3, 0.8});
            double sh = softShadow(p + n * 0.3, key);
            double ao = occlusion(p, n);
            double diffuse = std::max(0.0, dot(n, key)) * sh;
            double light = 0.07 * ao + 0.8 * diffuse + 0.2 * std::max(0.0, dot(n, fill)) * ao;
            // The rim keeps the dark side of the bird apart from the night.
            double rimLight = ipow(clamp01(1 - n.z), 3) * std::max(0.0, 0.35 + dot(n, rim)) * 0.55;
            Vec3 h = normalize(key + Vec3{0, 0, 1});
            double glint = ipow(clamp01(dot(n, h)), 40) * surf.gloss * sh;
            Shaded out{surf.material, clamp01(light * surf.albedo + rimLight + glint)};
            if (glint > 0.55 && surf.gloss > 1) out = {kPale, clamp01(0.55 + glint * 0.4)};
            return out;
        }
        t += std::max(s.d * 0.8, 0.04);
    }
    return {};
}

// Each material from black: at a quarter of its brightness, at 70 % and at
// full.
struct Ramp {
    Rgb shadow, base, light;
};

const Ramp kRamps[kMaterials] = {
    {},
    {dac(12, 3, 2), dac(40, 16, 7), dac(58, 36, 20)},     // rufous
    {dac(5, 6, 10), dac(23, 26, 33), dac(44, 47, 53)},     // slate
    {dac(16, 10, 6), dac(50, 40, 28), dac(63, 58, 46)},    // cream
    {dac(4, 3, 3), dac(14, 11, 10), dac(30, 26, 22)},      // dark
    {dac(16, 10, 0), dac(54, 42, 6), dac(63, 60, 30)},     // yellow
    {dac(22, 22, 24), dac(50, 50, 52), dac(63, 63, 63)},   // pale
    {dac(6, 4, 3), dac(26, 19, 14), dac(46, 38, 29)},      // bark
    {dac(6, 9, 5), dac(26, 34, 18), dac(44, 50, 30)},      // lichen
};

}  // namespace

FigurePixel kestrelAt(double x, double y) {
    Shaded s = shadeRay(x, y);
    return {s.material, s.brightness};
}

Rgb figureColour(Material material, double t) {
    const Ramp& r = kRamps[material];
    if (t < 0.25) return mixRgb({0, 0, 0}, r.shadow, t / 0.25);
    if (t < 0.7) return mixRgb(r.shadow, r.base, (t - 0.25) / 0.45);
    return mixRgb(r.base, r.light, (t - 0.7) / 0.3);
}

std::vector<FigurePixel> renderKestrel(int width, int height) {
    std::vector<FigurePixel> out(size_t(width) * height);
    constexpr int kSub = 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            int votes[kMaterials] = {};
            double byMaterial[kMaterials] = {};
            for (int j = 0; j < kSub; ++j)
                for (int i = 0; i < kSub; ++i) {
                    // The bird's centre stands right of the region's middle,
                    // facing left into the free space.
                    double wx = x + (i + 0.5) / kSub - 100;
                    double wy = 112 - (y + (j + 0.5) / kSub) * kPixelAspect;
                    Shaded s = shadeRay(wx, wy);
                    sum += s.brightness;
                    ++votes[s.material];
                    byMaterial[s.material] += s.brightness;
                }
            // The commonest material among the samples that hit, its
            // brightness averaged with the misses so edges fade to black.
            int best = 0;
            for (int m = 1; m < kMaterials; ++m)
                if (votes[m] > (best ? votes[best] : 0)) best = m;
            FigurePixel& px = out[size_t(y) * width + x];
            if (best) {
                px.material = Material(best);
                double hits = 0;
                for (int m = 1; m < kMaterials; ++m) hits += votes[m];
                double mean = byMaterial[best] / votes[best];
                px.brightness = mean * hits / (kSub * kSub);
            }
            (void)sum;
        }
    return out;
}

}  // namespace makeassets
