#include "host/run/console.h"

#include <cstdio>

#include "machine/textfont.h"

namespace host {

void StdoutConsole::console(uint8_t c) {
    if (replaying_) {
        if (at_ < said_.size() && said_[at_] == char(c)) {
            ++at_;
            return;
        }
        // Past what was printed, or printing something else from here on.
        said_.resize(at_);
        replaying_ = false;
    }
    said_ += char(c);
    ++at_;
    print(c);
}

void StdoutConsole::print(uint8_t c) {
    // Control characters act on the terminal as they acted on the screen;
    // DOS ends lines with CR LF, where the host wants LF alone.
    switch (c) {
    case '\r': case 0x07: return;
    case '\n': std::fputc('\n', stdout); std::fflush(stdout); return;
    case '\b': case '\t': std::fputc(c, stdout); return;
    default: std::fputs(machine::cp437ToUtf8(c).c_str(), stdout); return;
    }
}

}  // namespace host
