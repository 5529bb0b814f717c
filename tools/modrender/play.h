// modrender with no output: each module through the sound device, with a
// live view on a terminal and keys to pause, seek, mute, solo and skip.
#pragma once

#include "tools/modrender/settings.h"

namespace modrender {

// The exit status.
int playModules(const Settings& s);

}  // namespace modrender
