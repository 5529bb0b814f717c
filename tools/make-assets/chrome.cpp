#include "tools/make-assets/chrome.h"

namespace makeassets {

Rgb gradient(const std::vector<ColourStop>& stops, double t) {
    if (t <= stops.front().at) return stops.front().colour;
    for (size_t i = 1; i < stops.size(); ++i)
        if (t < stops[i].at) {
            double k = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            return mixRgb(stops[i - 1].colour, stops[i].colour, k);
        }
    return stops.back().colour;
}

Rgb shadeChrome(const ChromeStyle& s, double depth, Point2 g, double v) {
    if (depth < s.outlineWidth) return s.outline;
    // A 45-degree chamfer: on it the surface leans outwards along g; inside
    // it the face is flat.
    Vec3 n{0, 0, 1};
    double onBevel = 1 - smoothstep(s.bevel - 0.6, s.bevel + 0.6, depth);
    n = normalize(Vec3{g.x * onBevel, g.y * onBevel, 1});
    // Reflect the viewer's ray (straight in) about the normal; its vertical
    // part picks sky or ground, and the face's own height shifts it so the
    // horizon runs across the letters.
    double ry = 2 * n.z * n.y;
    double t = clamp01(v * 0.9 + 0.05 + ry * 0.45);
    Rgb c = gradient(s.environment, t);
    const Vec3 light = normalize(Vec3{-0.55, -0.75, 0.7});
    double diffuse = dot(n, light);
    c = c * (0.78 + 0.32 * diffuse);
    Vec3 half = normalize(light + Vec3{0, 0, 1});
    double glint = ipow(clamp01(dot(n, half)), 24) * s.specular * onBevel;
    c = c + Rgb{glint, glint, glint};
    // The edge nearest the outline is a little darker, which keeps the
    // letters crisp against any background.
    double rim = 1 - smoothstep(s.outlineWidth, s.outlineWidth + 1.2, depth);
    c = c * (1 - 0.25 * rim);
    return {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
}

}  // namespace makeassets
