// The keys of --autoplay: a walk through the whole presentation, unattended.
#pragma once

#include <string>

namespace app {

// A key script in the --keys form, times in virtual seconds from power-on.
std::string autoplayScript();

// How long an autoplay run may go on after its last key before it is powered
// off anyway: the program should have ended by itself well before.
inline constexpr double kAutoplayGraceSeconds = 30;

}  // namespace app
