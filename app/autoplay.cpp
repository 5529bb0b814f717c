#include "app/autoplay.h"

#include <cstdio>

namespace app {

std::string autoplayScript() {
    // The scenes wait for the music's cues, so these moments are where a
    // person who watched the whole show would press; times in virtual seconds.
    struct Step {
        double seconds;
        const char* key;
    };
    static constexpr Step kSteps[] = {
        {26.0, "space"},  // text pager: page 2
        {37.0, "space"},  // page 3
        {48.0, "space"},  // page 4
        {59.0, "space"},  // page 5
        {70.0, "space"},  // page 6
        {81.0, "space"},  // page 7
        {92.0, "space"},  // page 8
        {103.0, "space"},  // page 9
        {109.0, "esc"},   // close the pager: the curtain, then the closing scroller
        {125.0, "esc"},   // end the scroller: the music fades and the program exits
    };
    std::string script;
    for (const Step& s : kSteps) {
        char item[48];
        std::snprintf(item, sizeof item, "%s%.3f:%s", script.empty() ? "" : ",", s.seconds, s.key);
        script += item;
    }
    return script;
}

}  // namespace app
