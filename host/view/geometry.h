// Sizes and rectangles of pixels, as the front-ends and the overlay lay out
// what they draw.
#pragma once

namespace host {

struct Size {
    int w = 0, h = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// The smallest rectangle holding both; an empty one holds nothing.
Rect unite(const Rect& a, const Rect& b);

}  // namespace host
