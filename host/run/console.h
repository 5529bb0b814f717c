// What the program prints through DOS, on the host's standard output.
#pragma once

#include <string>

#include "machine/machine.h"

namespace host {

class StdoutConsole final : public machine::ConsoleSink {
public:
    void console(uint8_t c) override;
    // A run of the same program again from power-on (going back) prints what
    // the run before it printed, up to where that one got: it is on the
    // terminal already, and only what comes after it is printed.
    void runAgain() {
        at_ = 0;
        replaying_ = true;
    }
    // A run of another program, or a new start: everything it prints.
    void runAfresh() {
        said_.clear();
        at_ = 0;
        replaying_ = false;
    }

private:
    void print(uint8_t c);

    std::string said_;  // what the runs so far printed
    size_t at_ = 0;     // how far this run got in it
    bool replaying_ = false;
};

}  // namespace host
