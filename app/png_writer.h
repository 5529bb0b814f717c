#pragma once

#include <string>

#include "machine/frame.h"

namespace app {

// Writes the frame as an 8-bit RGB PNG; on failure says why in `error`.
bool writePng(const std::string& path, const machine::Frame& frame, std::string& error);

}  // namespace app
