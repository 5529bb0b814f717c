// The system BIOS: the interrupt vector table and the BIOS data area as it
// leaves them at power-on, its handlers of the timer line (the tick count at
// 0040:006C) and of the keyboard line (scan codes into the key buffer), and
// its services INT 12h (the memory size) and INT 1Ah (the tick count).
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace machine {

class Machine;

class SystemBios {
public:
    // Where its code stands in the ROM.
    static constexpr uint16_t kSegment = 0xF000;
    static constexpr uint16_t kTimerOffset = 0xFEA5;
    static constexpr uint16_t kKeyboardOffset = 0xE987;
    static constexpr uint16_t kIretOffset = 0xFF53;

    explicit SystemBios(Machine& m) : m_(m) {}

    // The vector table (every vector to an IRET, the timer's and the
    // keyboard's to their handlers), the data area and the ROM's model byte.
    void powerOn(uint8_t displayCode);
    // INT 12h and INT 1Ah; false for a vector it does not serve.
    bool handle(uint8_t vector, pc::Regs& r, uint32_t conventionalBytes);

    // IRQ 0 and IRQ 1, behind the vectors it sets.
    void timer();
    void keyboard();

    uint32_t tickCount() const;

private:
    Machine& m_;
};

}  // namespace machine
