// A run of the whole presentation with the card and the project's module, as
// the front-ends' core plans it, bounded to a number of virtual seconds.
#pragma once

#include "host/run/run.h"
#include "tests/support/harness.h"

namespace k2test {

inline host::RunPlan musicRunPlan(double seconds) {
    host::RunPlan p;
    p.pc = pcOptions(true);
    p.pc.drive[kestel::kOwnFileName] = K2_SOURCE_DIR "/assets/kestel2.mod";
    p.powerOffAt = machine::secondsToTicks(seconds);
    return p;
}

}  // namespace k2test
