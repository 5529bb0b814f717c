// Shading for bevelled lettering: chamfered edges lit from the top left and a
// face that reflects a sky-over-ground gradient, the chrome of the era.
#pragma once

#include <vector>

#include "tools/make-assets/art.h"
#include "tools/make-assets/lettering.h"

namespace makeassets {

struct ColourStop {
    double at;
    Rgb colour;
};

// A gradient through the stops (sorted by `at`), clamped at the ends.
Rgb gradient(const std::vector<ColourStop>& stops, double t);

struct ChromeStyle {
    std::vector<ColourStop> environment;  // 0 = straight up (sky) .. 1 = straight down (ground)
    double bevel = 4;                     // chamfer width, in pixels
    Rgb outline{0, 0, 0};
    double outlineWidth = 1.2;            // pixels
    double specular = 0.9;
};

// The colour of a point of the letters: `depth` pixels inside the outline,
// `g` the outward gradient, `v` its height within the cap height (0 top, 1
// bottom).
Rgb shadeChrome(const ChromeStyle& style, double depth, Point2 g, double v);

// The bevelled bronze of the pager's frame, which the icon's rim shares.
const ChromeStyle& bronzeStyle();

}  // namespace makeassets
