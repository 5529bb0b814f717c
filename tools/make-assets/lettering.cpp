#include "tools/make-assets/lettering.h"

#include <cmath>
#include <stdexcept>

namespace makeassets {

double ConvexPolygon::distance(Point2 p, Point2& gradient) const {
    // Orientation decides which side of each edge is outside.
    double area = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const Point2& a = v[i];
        const Point2& b = v[(i + 1) % v.size()];
        area += a.x * b.y - b.x * a.y;
    }
    double turn = area > 0 ? 1 : -1;
    double inside = -1e30;
    Point2 insideNormal{0, 0};
    double best = 1e30;
    Point2 bestPoint{0, 0};
    bool outside = false;
    for (size_t i = 0; i < v.size(); ++i) {
        const Point2& a = v[i];
        const Point2& b = v[(i + 1) % v.size()];
        double ex = b.x - a.x, ey = b.y - a.y;
        double len = std::sqrt(ex * ex + ey * ey);
        // Outward normal: to the right of the edge for a positive turn.
        double nx = turn * ey / len, ny = -turn * ex / len;
        double s = (p.x - a.x) * nx + (p.y - a.y) * ny;
        if (s > 0) outside = true;
        if (s > inside) inside = s, insideNormal = {nx, ny};
        double t = ((p.x - a.x) * ex + (p.y - a.y) * ey) / (len * len);
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        Point2 q{a.x + ex * t, a.y + ey * t};
        double dx = p.x - q.x, dy = p.y - q.y, d = dx * dx + dy * dy;
        if (d < best) best = d, bestPoint = q;
    }
    if (!outside) {
        gradient = insideNormal;
        return inside;
    }
    double d = std::sqrt(best);
    gradient = d > 0 ? Point2{(p.x - bestPoint.x) / d, (p.y - bestPoint.y) / d} : insideNormal;
    return d;
}

namespace {

constexpr double kGap = 1.25;   // between letters

ConvexPolygon box(double x0, double y0, double x1, double y1) { return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}; }

// A stroke of the given width along a segment, with square ends.
ConvexPolygon stroke(Point2 a, Point2 b, double width) {
    double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    double nx = -dy / len * width / 2, ny = dx / len * width / 2;
    return {{{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}}};
}

// The letter's box with its corners cut at 45 degrees: top left, top right,
// bottom right, bottom left.
ConvexPolygon chamferedBox(double w, double H, double tl, double tr, double br, double bl) {
    ConvexPolygon p;
    auto add = [&p](double x, double y) {
        if (p.v.empty() || p.v.back().x != x || p.v.back().y != y) p.v.push_back({x, y});
    };
    add(tl, 0);
    add(w - tr, 0);
    add(w, tr);
    add(w, H - br);
    add(w - br, H);
    add(bl, H);
    add(0, H - bl);
    add(0, tl);
    if (p.v.front().x == p.v.back().x && p.v.front().y == p.v.back().y) p.v.pop_back();
    return p;
}

struct Design {
    double width;
    std::vector<ConvexPolygon> pieces;
    ConvexPolygon clip;
};

Design design(char c, double H, double kStem) {
    // Horizontal strokes a little lighter than vertical ones, as type does.
    const double kBar = kStem * 0.86;
    const double m = H / 2;
    auto chamferedBox = [H](double w, double tl, double tr, double br, double bl) {
        return makeassets::chamferedBox(w, H, tl, tr, br, bl);
    };
    switch (c) {
        case 'K': {
            double w = 7.7;
            return {w,
                    {box(0, 0, kStem, H), stroke({kStem * 0.55, m + 1.0}, {w - 1.0, 0.2}, kStem * 1.02),
                     stroke({kStem + 0.35, m - 0.6}, {w - 1.0, H - 0.2}, kStem * 1.08)},
                    chamferedBox(w, 0.9, 0, 0, 0.9)};
        }
        case 'E': {
            double w = 6.9;
            return {w,
                    {box(0, 0, kStem, H), box(0, 0, w, kBar), box(0, m - kBar / 2, w - 0.8, m + kBar / 2), box(0, H - kBar, w, H)},
                    chamferedBox(w, 0.9, 0, 0, 0.9)};
        }
        case 'S': {
            double w = 7.5;
            return {w,
                    {box(0, 0, w, kBar), box(0, 0, kStem, m + kBar / 2), box(0, m - kBar / 2, w, m + kBar / 2),
                     box(w - kStem, m - kBar / 2, w, H), box(0, H - kBar, w, H),
                     // Filled inner corners where the spine turns, so it reads as one stroke.
                     ConvexPolygon{{{kStem, m - kBar / 2 - 1.2}, {kStem + 1.2, m - kBar / 2}, {kStem, m - kBar / 2}}},
                     ConvexPolygon{{{w - kStem, m + kBar / 2 + 1.2}, {w - kStem - 1.2, m + kBar / 2}, {w - kStem, m + kBar / 2}}}},
                    chamferedBox(w, 2.6, 0.9, 2.6, 0.9)};
        }
        case 'T': {
            double w = 7.7;
            return {w, {box(0, 0, w, kBar), box(w / 2 - kStem / 2, 0, w / 2 + kStem / 2, H)}, chamferedBox(w, 0.9, 0.9, 0, 0)};
        }
        case 'L': {
            double w = 6.5;
            return {w, {box(0, 0, kStem, H), box(0, H - kBar, w, H)}, chamferedBox(w, 0.9, 0, 0, 0.9)};
        }
        case '2': {
            double w = 7.5;
            return {w,
                    {box(0, 0, w, kBar), box(w - kStem, 0, w, m + 0.6),
                     stroke({w - kStem / 2 - 0.1, m - 0.4}, {kStem / 2 - 0.2, H - kBar / 2 + 0.2}, kStem * 1.05),
                     box(0, H - kBar, w, H)},
                    chamferedBox(w, 2.6, 2.6, 0, 0.9)};
        }
        default:
            throw std::runtime_error(std::string("the wordmark has no letter ") + c);
    }
}

}  // namespace

Wordmark::Wordmark(const std::string& word, double capHeight, double stem, double shear)
    : capHeight_(capHeight), shear_(shear) {
    double x = 0;
    for (char c : word) {
        Design d = design(c, capHeight, stem);
        Letter l;
        l.x0 = x;
        l.x1 = x + d.width;
        auto shift = [x](ConvexPolygon p) {
            for (Point2& q : p.v) q.x += x;
            return p;
        };
        for (auto& p : d.pieces) l.pieces.push_back(shift(p));
        l.clip = shift(d.clip);
        letters_.push_back(std::move(l));
        x += d.width + kGap;
    }
    width_ = x - kGap;
}

Distance Wordmark::at(Point2 p) const {
    // Slanted letters: undo the slant, which leans the tops to the right.
    p.x -= shear_ * (capHeight_ - p.y);
    Distance best{1e30, {0, 0}};
    for (const Letter& l : letters_) {
        // Far from a letter its distance can only be larger than the gap to
        // its box, which bounds what we need.
        double gapX = p.x < l.x0 ? l.x0 - p.x : (p.x > l.x1 ? p.x - l.x1 : 0);
        if (gapX > best.d) continue;
        Distance u{1e30, {0, 0}};
        for (const ConvexPolygon& piece : l.pieces) {
            Point2 g;
            double d = piece.distance(p, g);
            if (d < u.d) u = {d, g};
        }
        Point2 g;
        double dc = l.clip.distance(p, g);
        if (dc > u.d) u = {dc, g};
        if (u.d < best.d) best = u;
    }
    // The slant tilts the gradient too (approximately, which is all the
    // lighting needs).
    best.g.y += shear_ * best.g.x;
    double n = std::sqrt(best.g.x * best.g.x + best.g.y * best.g.y);
    if (n > 0) best.g = {best.g.x / n, best.g.y / n};
    return best;
}

}  // namespace makeassets
