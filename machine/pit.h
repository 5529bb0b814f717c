// 8253/8254 interval timer, channel 0 (the system timer on IRQ 0). Channels 1
// and 2 (refresh and speaker) are decoded but do not count.
#pragma once

#include <functional>

#include "machine/core.h"
#include "machine/scheduler.h"

namespace machine {

class Pit final : public IoDevice {
public:
    Pit(const Clock& clock, Scheduler& scheduler, std::function<void()> raiseIrq0);

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

    // The BIOS's power-on programming: mode 3, divisor 65536, counting from now.
    void powerOn();
    // Called by the machine when the channel-0 slot is due.
    void onEvent(Tick when);

    // Input clocks per interrupt (1..65536) currently in force.
    uint32_t divisor() const { return divisor_; }
    uint8_t mode() const { return mode_; }

private:
    uint16_t currentCount() const;
    void start(Tick firstClock);

    const Clock& clock_;
    Scheduler& scheduler_;
    std::function<void()> raiseIrq0_;

    uint8_t mode_ = 3;
    uint8_t access_ = 3;          // 1 LSB only, 2 MSB only, 3 LSB then MSB
    bool writeHigh_ = false;      // next byte of a LSB/MSB write is the MSB
    uint8_t lowByte_ = 0;
    uint32_t divisor_ = 65536;
    uint32_t pendingDivisor_ = 0;  // a new count written while counting: taken at the next reload
    bool counting_ = false;
    Tick periodStart_ = 0;
    bool latched_ = false;
    uint16_t latch_ = 0;
    bool readHigh_ = false;
};

}  // namespace machine
