// Runs the presentation without a window: a bound in virtual time, frames to
// PNG files, the console to standard output.
#pragma once

#include "app/options.h"

namespace app {

// Returns the process exit status: the program's own exit code, 2 for bad
// options, 70 when the emulated PC crashed.
int runHeadless(const Options& options);

}  // namespace app
