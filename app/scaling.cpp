/*
 * Works out the picture's geometry in integers and draws nothing: pictureArea fits a 4:3 rectangle
 * into the output, planScale uses it to choose whole multiples of the source, and windowSize steps
 * a multiple of 320x240 down towards the desktop's size, stopping at 1.
 */
#include "app/scaling.h"

#include <algorithm>
#include <cstdint>

namespace app {

Rect pictureArea(Size out) {
    if (out.w <= 0 || out.h <= 0) return {};
    Rect r;
    // Compares the shapes by cross-multiplying: 1920x1080 gives 5760 >= 4320, so the height limits
    // and the area is 1440x1080 at x = 240.
    if (int64_t(out.w) * 3 >= int64_t(out.h) * 4) {
        r.h = out.h;
        r.w = int((int64_t(out.h) * 4 + 1) / 3);  // rounded to the nearest pixel
        r.w = std::min(r.w, out.w);
    } else {
        r.w = out.w;
        r.h = int((int64_t(out.w) * 3 + 2) / 4);
        r.h = std::min(r.h, out.h);
    }
    r.x = (out.w - r.w) / 2;
    r.y = (out.h - r.h) / 2;
    return r;
}

ScalePlan planScale(Size source, Size output) {
    ScalePlan plan;
    plan.area = pictureArea(output);
    if (source.w <= 0 || source.h <= 0 || plan.area.w <= 0) {
        plan.prescaled = source;
        plan.smooth = false;
        return plan;
    }
    // In a 1440x1080 area a 320x200 source gets 4 and 5, so 1280x1000. A source larger than the
    // area stays at 1.
    int kx = std::max(1, plan.area.w / source.w);
    int ky = std::max(1, plan.area.h / source.h);
    plan.prescaled = Size{source.w * kx, source.h * ky};
    plan.smooth = plan.prescaled.w != plan.area.w || plan.prescaled.h != plan.area.h;
    return plan;
}

Size windowSize(std::optional<int> scale, Size desktop) {
    constexpr int kDefaultScale = 3;
    int n = scale.value_or(kDefaultScale);
    while (n > 1 && desktop.w > 0 && desktop.h > 0 && (320 * n > desktop.w || 240 * n > desktop.h)) --n;
    return Size{320 * n, 240 * n};
}

}  // namespace app
