// What the X server itself says of a window, apart from SDL (whose headers
// and Xlib's do not mix).
#pragma once

#include <array>
#include <string>

namespace k2test {

// x, y, width and height of the top-level window of that name on $DISPLAY;
// zeros when there is none.
std::array<int, 4> xWindowPlace(const std::string& name);

}  // namespace k2test
