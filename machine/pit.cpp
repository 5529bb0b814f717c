#include "machine/pit.h"

namespace machine {

Pit::Pit(const Clock& clock, Scheduler& scheduler, std::function<void()> raiseIrq0)
    : clock_(clock), scheduler_(scheduler), raiseIrq0_(std::move(raiseIrq0)) {}

void Pit::powerOn() {
    mode_ = 3;
    access_ = 3;
    divisor_ = 65536;
    start(clock_.now);
}

void Pit::start(Tick firstClock) {
    counting_ = true;
    pendingDivisor_ = 0;
    periodStart_ = firstClock;
    // OUT0 rises, and IRQ 0 is requested, at the end of every full count.
    scheduler_.set(Slot::Pit, periodStart_ + divisor_);
}

void Pit::onEvent(Tick when) {
    raiseIrq0_();
    if (pendingDivisor_ != 0) {
        divisor_ = pendingDivisor_;
        pendingDivisor_ = 0;
    }
    periodStart_ = when;
    scheduler_.set(Slot::Pit, when + divisor_);
}

uint16_t Pit::currentCount() const {
    if (!counting_) return uint16_t(divisor_);
    Tick elapsed = clock_.now - periodStart_;
    uint32_t n = divisor_;
    uint32_t phase = uint32_t(elapsed % n);
    if (mode_ == 3) {
        // Square wave: the counter runs down by two, twice per period.
        uint32_t half = (n + 1) / 2;
        uint32_t inHalf = phase < half ? phase : phase - half;
        return uint16_t((n - 2 * inHalf) & 0xFFFF);
    }
    return uint16_t((n - phase) & 0xFFFF);
}

uint8_t Pit::in8(uint16_t port) {
    if ((port & 3) != 0) return 0xFF;  // channels 1 and 2 are not modelled
    uint16_t value = latched_ ? latch_ : currentCount();
    uint8_t byte;
    if (access_ == 1) {
        byte = uint8_t(value);
        latched_ = false;
    } else if (access_ == 2) {
        byte = uint8_t(value >> 8);
        latched_ = false;
    } else if (!readHigh_) {
        byte = uint8_t(value);
        readHigh_ = true;
    } else {
        byte = uint8_t(value >> 8);
        readHigh_ = false;
        latched_ = false;
    }
    return byte;
}

void Pit::out8(uint16_t port, uint8_t value) {
    switch (port & 3) {
    case 0: {
        uint32_t count = 0;
        bool complete = false;
        if (access_ == 1) {
            count = value;
            complete = true;
        } else if (access_ == 2) {
            count = uint32_t(value) << 8;
            complete = true;
        } else if (!writeHigh_) {
            lowByte_ = value;
            writeHigh_ = true;
        } else {
            count = lowByte_ | (uint32_t(value) << 8);
            writeHigh_ = false;
            complete = true;
        }
        if (!complete) return;
        if (count == 0) count = 65536;
        if (counting_ && (mode_ == 2 || mode_ == 3)) {
            // A new count alone waits for the end of the current period.
            pendingDivisor_ = count;
        } else {
            divisor_ = count;
            start(clock_.now + 1);  // counting begins on the clock after the last byte
        }
        return;
    }
    case 3: {
        unsigned channel = value >> 6;
        if (channel != 0) return;
        unsigned access = (value >> 4) & 3;
        if (access == 0) {  // counter latch
            latch_ = currentCount();
            latched_ = true;
            readHigh_ = false;
            return;
        }
        access_ = uint8_t(access);
        mode_ = uint8_t((value >> 1) & 7);
        if (mode_ > 5) mode_ = uint8_t(mode_ - 4);  // 6 and 7 alias 2 and 3
        writeHigh_ = false;
        readHigh_ = false;
        latched_ = false;
        // The control word stops the channel until a count is written.
        counting_ = false;
        pendingDivisor_ = 0;
        scheduler_.clear(Slot::Pit);
        return;
    }
    default:
        return;
    }
}

}  // namespace machine
