// 8259A interrupt controllers: the master at 20h/21h (IRQ 0-7 on vectors 08h-0Fh)
// and the slave's ports at A0h/A1h, whose mask is kept but which has no devices.
#pragma once

#include "machine/core.h"

namespace machine {

class Pic final : public IoDevice {
public:
    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

    void powerOn();
    // An edge on line n (0..7).
    void raise(int line) { irr_ = uint8_t(irr_ | (1u << line)); }
    // The line the CPU would be interrupted by now, or -1.
    int pending() const;
    // Whether an unmasked request waits at all (pending() may still hold it off).
    bool requestReady() const { return (irr_ & ~imr_) != 0; }
    // The CPU takes line n: returns its vector.
    uint8_t acknowledge(int line);

    uint8_t mask() const { return imr_; }
    uint8_t inService() const { return isr_; }
    uint8_t requests() const { return irr_; }

private:
    uint8_t irr_ = 0, isr_ = 0, imr_ = 0xFF;
    uint8_t vectorBase_ = 0x08;
    int initStep_ = 0;  // 0 = operating; 2..4 = next ICW expected
    bool needIcw4_ = false;
    bool single_ = false;
    bool readIsr_ = false;
    uint8_t slaveImr_ = 0xFF;
};

}  // namespace machine
