#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/frame.h"

namespace host {

// Writes width x height RGB pixels (row by row, 3 bytes each) as an 8-bit RGB
// PNG. The file appears whole or not at all; on failure says why in `error`.
bool writePng(const std::string& path, int width, int height, const uint8_t* rgb, std::string& error);

// Width x height pixels of `channels` bytes each (3: RGB, 4: RGB and alpha),
// row by row, as the bytes of an 8-bit PNG file; false if libpng fails.
bool encodePng(int width, int height, int channels, const uint8_t* pixels, std::vector<uint8_t>& png);

// The frame as the monitor showed it.
bool writePng(const std::string& path, const machine::Frame& frame, std::string& error);

}  // namespace host
