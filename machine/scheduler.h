// The machine's timeline: each device that needs to act at a moment of virtual
// time keeps one slot here, and the machine runs the earliest due slot first.
#pragma once

#include <array>
#include <cstdint>

#include "machine/core.h"

namespace machine {

enum class Slot : uint8_t { Pit, Vga, Keyboard, Host, Count };

class Scheduler {
public:
    static constexpr Tick kNever = kNeverTick;

    Scheduler() { at_.fill(kNever); }

    void set(Slot slot, Tick when) {
        at_[size_t(slot)] = when;
        recompute();
    }
    void clear(Slot slot) { set(slot, kNever); }
    Tick at(Slot slot) const { return at_[size_t(slot)]; }
    Tick next() const { return next_; }

    // The earliest slot that is due at `now`, or Slot::Count when none is.
    Slot due(Tick now) const {
        if (next_ > now) return Slot::Count;
        Slot best = Slot::Count;
        Tick bestAt = kNever;
        for (size_t i = 0; i < at_.size(); ++i) {
            if (at_[i] <= now && at_[i] < bestAt) {
                bestAt = at_[i];
                best = Slot(i);
            }
        }
        return best;
    }

private:
    // In a local: through the member each step would wait on the store of
    // the step before.
    void recompute() {
        Tick next = kNever;
        for (Tick t : at_) next = t < next ? t : next;
        next_ = next;
    }

    std::array<Tick, size_t(Slot::Count)> at_;
    Tick next_ = kNever;
};

}  // namespace machine
