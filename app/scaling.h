// Where the PC's picture goes in the window, and how it is scaled there. The
// monitor showed 320x200 and 720x400 alike on a 4:3 tube, so both fill a 4:3
// area; pixels are first repeated a whole number of times (sharp) and only the
// rest of the way smoothed, so edges stay crisp without uneven pixel widths.
#pragma once

#include <optional>

namespace app {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

struct Size {
    int w = 0, h = 0;
    bool operator==(const Size&) const = default;
};

// The largest 4:3 rectangle centred in an output of the given size; the rest
// is black bars.
Rect pictureArea(Size output);

struct ScalePlan {
    Rect area;       // where the picture lands in the output
    Size prescaled;  // the source repeated by whole multiples (nearest neighbour)
    bool smooth;     // whether the prescaled picture still needs smoothing to fill the area
};

ScalePlan planScale(Size source, Size output);

// The window size in pixels: `scale` x 320x240 (3 when not given), made
// smaller in whole steps until it fits the desktop's usable area.
Size windowSize(std::optional<int> scale, Size desktop);

}  // namespace app
