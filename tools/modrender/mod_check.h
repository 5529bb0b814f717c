// Whether a file looks like a ProTracker module at all, before anything plays
// it or appends it: the tools refuse other files with a reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modrender {

// The channel count that the signature at byte 1080 names, or 0 without one.
int signatureChannels(const std::vector<uint8_t>& bytes);

// One of the five signatures, or a plausible 15-sample module (its header's
// fields within their ranges and its patterns present): nothing. Otherwise
// the reason, for the user.
std::optional<std::string> notAModule(const std::vector<uint8_t>& bytes);

}  // namespace modrender
