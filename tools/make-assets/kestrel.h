// The pager's figure: a kestrel perched on a branch, modelled as a field of
// signed distances (ellipsoids, tapered capsules and smooth joins), ray
// marched, lit and described per pixel as a material and a brightness, ready
// to be dithered into that material's colour ramp.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/make-assets/art.h"

namespace makeassets {

enum Material : uint8_t {
    kNone,      // background
    kRufous,    // back and wing coverts
    kSlate,     // head, tail, beak
    kCream,     // breast, throat, thighs
    kDark,      // spots, flight feathers, moustache, eye
    kYellow,    // feet, cere, eye ring
    kPale,      // catch-lights, the tail's tip
    kBark,      // the branch
    kLichen,    // on the branch
    kMaterials
};

struct FigurePixel {
    Material material = kNone;
    double brightness = 0;  // 0 black .. 1 the material's brightest
};

// The figure for a region `width` x `height` pixels (rows 1.2 times as tall
// as columns are wide), row by row.
std::vector<FigurePixel> renderKestrel(int width, int height);

// The figure at one point of its own space (units of the pager's columns, y
// up; the head is near (-15, 57), the branch near y = -62), seen straight on.
FigurePixel kestrelAt(double x, double y);

// A material's colour at a brightness (0..1), black at 0: the ramps the
// pager's palette is made of.
Rgb figureColour(Material material, double brightness);

}  // namespace makeassets
