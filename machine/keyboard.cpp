#include "machine/keyboard.h"

#include <algorithm>

namespace machine {

Keyboard::Keyboard(const Clock& clock, Scheduler& scheduler, std::function<void()> raiseIrq1)
    : clock_(clock), scheduler_(scheduler), raiseIrq1_(std::move(raiseIrq1)) {}

void Keyboard::enqueue(uint8_t byte) {
    if (queue_.size() >= kQueueBytes) {
        // The keyboard's buffer is full: the last place reports the overrun.
        queue_.back() = kOverrun;
        return;
    }
    queue_.push_back(byte);
    if (!full_ && refillAt_ == Scheduler::kNever) refillAt_ = clock_.now + kTransfer;
    reschedule();
}

void Keyboard::press(uint8_t code, bool extended) {
    code &= 0x7F;
    if (extended) enqueue(0xE0);
    enqueue(code);
    held_ = true;
    heldCode_ = code;
    heldExtended_ = extended;
    repeatAt_ = clock_.now + delay_;
    reschedule();
}

void Keyboard::release(uint8_t code, bool extended) {
    code &= 0x7F;
    if (extended) enqueue(0xE0);
    enqueue(uint8_t(code | 0x80));
    if (held_ && heldCode_ == code && heldExtended_ == extended) {
        held_ = false;
        repeatAt_ = Scheduler::kNever;
    }
    reschedule();
}

void Keyboard::reschedule() {
    Tick next = std::min(refillAt_, repeatAt_);
    if (next == Scheduler::kNever) scheduler_.clear(Slot::Keyboard);
    else scheduler_.set(Slot::Keyboard, next);
}

void Keyboard::onEvent(Tick when) {
    if (refillAt_ <= when) {
        refillAt_ = Scheduler::kNever;
        if (!full_ && !queue_.empty()) {
            output_ = queue_.front();
            queue_.pop_front();
            full_ = true;
            raiseIrq1_();
        }
    }
    if (repeatAt_ <= when) {
        // The controller holds the keyboard off while its buffer is full, and a
        // held key then stores nothing more than the make code already waiting.
        if (!full_ && queue_.empty()) {
            if (heldExtended_) enqueue(0xE0);
            enqueue(heldCode_);
        }
        repeatAt_ = held_ ? when + period_ : Scheduler::kNever;
    }
    reschedule();
}

void Keyboard::setTypematic(uint8_t value) {
    static constexpr double kRates[32] = {30.0, 26.7, 24.0, 21.8, 20.7, 18.5, 17.1, 16.0,
                                          15.0, 13.3, 12.0, 10.9, 10.0, 9.2,  8.6,  8.0,
                                          7.5,  6.7,  6.0,  5.5,  5.0,  4.6,  4.3,  4.0,
                                          3.7,  3.3,  3.0,  2.7,  2.5,  2.3,  2.1,  2.0};
    delay_ = Tick(kPitHz / 4) * (((value >> 5) & 3) + 1);
    period_ = Tick(kPitHz / kRates[value & 31] + 0.5);
}

uint8_t Keyboard::in8(uint16_t port) {
    if (port == 0x60) {
        if (full_) {
            full_ = false;
            if (!queue_.empty()) refillAt_ = clock_.now + kTransfer;
            reschedule();
        }
        return output_;  // the data stay: a second read returns the same byte
    }
    // 64h: status. Bit 0 output buffer full, bit 2 system flag, bit 4 not inhibited.
    return uint8_t((full_ ? 0x01 : 0x00) | 0x04 | 0x10);
}

void Keyboard::out8(uint16_t port, uint8_t value) {
    if (port != 0x60) return;  // controller commands are accepted and ignored
    if (pendingCommand_ != 0) {
        if (pendingCommand_ == 0xF3) setTypematic(value);
        pendingCommand_ = 0;
        enqueue(0xFA);
        return;
    }
    switch (value) {
    case 0xED:  // set LEDs
    case 0xF3:  // set typematic rate and delay
        pendingCommand_ = value;
        enqueue(0xFA);
        return;
    case 0xEE:  // echo
        enqueue(0xEE);
        return;
    case 0xFF:  // reset
        queue_.clear();
        delay_ = kPitHz / 2;
        period_ = Tick(kPitHz / 10.9 + 0.5);
        enqueue(0xFA);
        enqueue(0xAA);
        return;
    default:
        enqueue(0xFA);
        return;
    }
}

}  // namespace machine
