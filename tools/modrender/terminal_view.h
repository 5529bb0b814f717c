// The player's view on a terminal, as lines of text: the file and the time,
// the order-list entry and its pattern, the rows around the one playing with
// each channel's note, sample and effect (the overlay's tracker view), a
// meter per channel, what is muted, and the warnings. Text only: the
// terminal is ncurses' to drive.
#pragma once

#include <string>
#include <vector>

#include "host/view/tracker_view.h"

namespace modrender {

struct ViewState {
    std::string file;       // the module's name
    int fileIndex = 0, files = 1;
    std::string title;
    double seconds = 0, length = 0;  // length 0: not known yet
    bool paused = false;
    double gainDb = 0;
    uint32_t muted = 0;              // bit k: channel k + 1
    bool soloPending = false;        // 's' was pressed, a digit is awaited
    host::TrackerView tracker;
    std::vector<std::string> warnings;
};

// The view in `width` columns and at most `height` lines.
std::vector<std::string> viewLines(const ViewState& v, int width, int height);

}  // namespace modrender
