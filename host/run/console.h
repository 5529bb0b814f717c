// What the program prints through DOS, on the host's standard output.
#pragma once

#include "machine/machine.h"

namespace host {

class StdoutConsole final : public machine::ConsoleSink {
public:
    void console(uint8_t c) override;
};

}  // namespace host
