// The presentation's name drawn large: letters built from convex polygons,
// measured as a signed distance so they can be bevelled, outlined and given a
// soft shadow at any size.
#pragma once

#include <string>
#include <vector>

namespace makeassets {

struct Point2 {
    double x = 0, y = 0;
};

// A convex polygon; the vertices may go either way round.
struct ConvexPolygon {
    std::vector<Point2> v;
    // Signed distance to the outline (negative inside) and its gradient, the
    // unit vector pointing outwards from the nearest edge.
    double distance(Point2 p, Point2& gradient) const;
};

struct Distance {
    double d;   // negative inside
    Point2 g;   // outward unit gradient
};

// The word in glyph units: letters about 7 units wide with vertical strokes
// `stem` units thick (horizontal ones a little lighter), capitals
// `capHeight` units high (12 gives the book proportions, more a condensed
// face), y growing downwards, the first letter's left edge at x = 0. `shear`
// slants the tops to the right by that many units per unit of height.
class Wordmark {
public:
    explicit Wordmark(const std::string& word, double capHeight = 12, double stem = 2.9, double shear = 0);
    double width() const { return width_; }
    double capHeight() const { return capHeight_; }
    Distance at(Point2 p) const;

private:
    struct Letter {
        double x0, x1;                     // horizontal extent, for a quick reject
        std::vector<ConvexPolygon> pieces;  // their union
        ConvexPolygon clip;                 // trims the pieces' ends and chamfers corners
    };
    std::vector<Letter> letters_;
    double width_ = 0;
    double capHeight_ = 12;
    double shear_ = 0;
};

}  // namespace makeassets
