// The tracker overlay as the outputs of a run draw it: the lines for a
// picture of a given size, from the run's program and card as they stand.
#pragma once

#include <vector>

#include "host/run/run.h"
#include "host/view/overlay.h"
#include "host/view/tracker_view.h"

namespace host {

class OverlayFeed {
public:
    void follow(Run* run) { run_ = run; }
    OverlayMode mode = OverlayMode::Off;

    TrackerView view() const {
        if (!run_) return {};
        return observeTracker(run_->program(), run_->machine().gus());
    }
    OverlayContent content() const {
        if (mode == OverlayMode::Off) return {};
        return OverlayContent{mode, view()};
    }
    std::vector<OverlayLine> lines(Size picture) const { return overlayLinesFor(content(), picture); }

private:
    Run* run_ = nullptr;
};

// The frame with the overlay's lines drawn over it at its own size.
inline machine::Frame withOverlay(const machine::Frame& frame, const std::vector<OverlayLine>& lines) {
    machine::Frame out = frame;
    if (lines.empty()) return out;
    Size size{out.width, out.height};
    Canvas canvas{size, Rect{0, 0, size.w, size.h}, out.rgb.data(), size.w * 3, Canvas::Layout::Rgb24};
    drawOverlay(lines, canvas);
    return out;
}

}  // namespace host
