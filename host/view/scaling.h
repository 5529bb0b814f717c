// Where the PC's picture goes in the window, and how it is scaled there. The
// monitor showed 320x200 and 720x400 alike on a 4:3 tube, so both fill a 4:3
// area; pixels are first repeated a whole number of times (sharp) and only the
// rest of the way smoothed, so edges stay crisp without uneven pixel widths.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/view/geometry.h"
#include "machine/frame.h"

namespace host {

// The largest 4:3 rectangle centred in an output of the given size; the rest
// is black bars.
Rect pictureArea(Size output);

struct ScalePlan {
    Rect area;       // where the picture lands in the output
    Size prescaled;  // the source repeated by whole multiples (nearest neighbour)
    bool smooth;     // whether the prescaled picture still needs smoothing to fill the area
};

ScalePlan planScale(Size source, Size output);

// The picture scaled as planScale says, in one pass, as 0x00RRGGBB words:
// each output pixel blends at most two source pixels a way, weighted by where
// it falls on the grid of whole multiples. It keeps the frame before and the
// rows it widened from it, so that a new frame costs only what changed.
class PictureScaler {
public:
    // Takes the next frame for an area of the given size and returns the part
    // of the area (from its top left) that must be drawn again: empty when
    // nothing changed, all of it after a change of size or invalidate().
    Rect update(const machine::Frame& frame, Size area);
    // Writes the area's pixels inside `part`, 4 bytes each, `pitch` bytes a
    // row, the first at `dest`.
    void draw(const Rect& part, uint8_t* dest, int pitch) const;
    void invalidate() { valid_ = false; }
    Size area() const { return area_; }

private:
    // Per output pixel on one axis: the first of its two source pixels and
    // the weight of the second, in 256ths.
    struct Axis {
        std::vector<uint16_t> first;
        std::vector<uint16_t> weight;
        bool blends = false;  // whether any weight is above 0
        int repeat = 0;       // k when the area is exactly k times the source
        // The output span that reads any source pixel in [from, to).
        void span(int from, int to, int& outFrom, int& outTo) const;
    };
    static Axis planAxis(int source, int area);
    // Output columns [from, to) of source row y.
    void widenRow(int y, int from, int to);

    bool valid_ = false;
    Size source_, area_;
    Axis across_, down_;
    std::vector<uint8_t> previous_;   // the last frame's RGB
    std::vector<uint32_t> widened_;   // each source row at the area's width
};

// The window size in pixels: `scale` x 320x240 (3 when not given), made
// smaller in whole steps until it fits the desktop's usable area.
Size windowSize(std::optional<int> scale, Size desktop);

}  // namespace host
