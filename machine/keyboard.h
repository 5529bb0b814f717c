// The 8042 keyboard controller and the keyboard behind it, as a polling program
// sees them at port 60h: one byte in the output buffer until it is read (and
// read again as often as the program likes), the keyboard's own queue behind
// it, set-1 make and break codes, and typematic repeat of the held key.
#pragma once

#include <deque>
#include <functional>

#include "machine/core.h"
#include "machine/scheduler.h"

namespace machine {

class Keyboard final : public IoDevice {
public:
    // About the time one byte takes over the serial line to the controller.
    static constexpr Tick kTransfer = kPitHz / 1000;
    static constexpr size_t kQueueBytes = 16;
    static constexpr uint8_t kOverrun = 0xFF;

    Keyboard(const Clock& clock, Scheduler& scheduler, std::function<void()> raiseIrq1);

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

    // A key goes down or up. `code` is the set-1 make code (1..7Fh); extended
    // keys (grey cursor keys, right Ctrl and Alt, keypad Enter and /) send E0h first.
    void press(uint8_t code, bool extended = false);
    void release(uint8_t code, bool extended = false);

    void onEvent(Tick when);

    size_t queued() const { return queue_.size(); }

private:
    void enqueue(uint8_t byte);
    void reschedule();
    void setTypematic(uint8_t value);

    const Clock& clock_;
    Scheduler& scheduler_;
    std::function<void()> raiseIrq1_;

    uint8_t output_ = 0;
    bool full_ = false;
    std::deque<uint8_t> queue_;
    Tick refillAt_ = Scheduler::kNever;

    bool held_ = false;
    uint8_t heldCode_ = 0;
    bool heldExtended_ = false;
    Tick repeatAt_ = Scheduler::kNever;
    Tick delay_ = kPitHz / 2;                    // 500 ms
    Tick period_ = Tick(kPitHz / 10.9 + 0.5);    // 10.9 characters per second

    uint8_t pendingCommand_ = 0;  // a keyboard command waiting for its data byte
};

}  // namespace machine
