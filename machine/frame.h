// A picture as the monitor showed it, handed to the front-end at each start of
// vertical retrace.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/core.h"

namespace machine {

struct Frame {
    uint64_t index = 0;  // retraces since power-on, from 0
    Tick time = 0;       // the tick at which the retrace began
    int width = 0;       // 720 x 400 in text mode, 320 x 200 in mode 13h
    int height = 0;
    bool text = false;
    std::vector<uint8_t> rgb;  // width * height * 3, row by row
    std::array<uint8_t, 3> border{};  // the overscan colour

    const uint8_t* pixel(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Asked before a frame is scanned: frames nobody wants are not drawn.
    virtual bool wantFrame(uint64_t index) = 0;
    virtual void frame(const Frame& frame) = 0;
};

}  // namespace machine
