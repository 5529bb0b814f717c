#pragma once

#include <cstdint>
#include <string>

#include "machine/frame.h"

namespace host {

// Writes width x height RGB pixels (row by row, 3 bytes each) as an 8-bit RGB
// PNG. The file appears whole or not at all; on failure says why in `error`.
bool writePng(const std::string& path, int width, int height, const uint8_t* rgb, std::string& error);

// The frame as the monitor showed it.
bool writePng(const std::string& path, const machine::Frame& frame, std::string& error);

}  // namespace host
