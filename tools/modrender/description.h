// What --info says about a module: for a person, as aligned text, or for a
// script that catalogues a collection, as one JSON object on one line.
#pragma once

#include <cstdint>
#include <string>

#include "tools/modrender/render.h"
#include "tools/modrender/settings.h"

namespace modrender {

// `once` is the song played once, where it could be.
std::string describe(const Input& in, const Result* once, uint32_t cardBytes);
std::string describeJson(const Input& in, const Result* once, uint32_t cardBytes);

// A JSON string of the text: quotes, backslashes and control bytes escaped,
// bytes past ASCII taken as Latin-1.
std::string jsonString(const std::string& text);

// A time as minutes and seconds to the hundredth, "3:07.25": the song's
// length, and where the playing or the rendering is.
std::string minutes(double seconds);

}  // namespace modrender
