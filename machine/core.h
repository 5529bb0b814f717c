// Building blocks shared by every emulated device: the one clock, the port bus
// and the audio sink the card hands its sound to (the frame sink is in
// machine/frame.h, the console sink and the retrace host in machine/machine.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace machine {

// Virtual time, in ticks of the PC timer's input clock.
using Tick = uint64_t;
inline constexpr Tick kNeverTick = ~Tick(0);
inline constexpr uint32_t kPitHz = 1193182;
// One ISA I/O cycle: the cost of a port access or of one idle() pass.
inline constexpr Tick kIoCycle = 1;

constexpr Tick secondsToTicks(double seconds) { return Tick(seconds * kPitHz + 0.5); }
constexpr double ticksToSeconds(Tick t) { return double(t) / kPitHz; }

// floor(a * num / den) and its ceiling, exactly, in 64-bit arithmetic: a is
// split into whole multiples of den and a remainder, so only the remainder is
// multiplied. Valid while num * den and (a / den) * num fit in 64 bits, which
// holds for every rate of the machine over centuries of virtual time.
constexpr uint64_t scaleDown(uint64_t a, uint64_t num, uint64_t den) {
    return a / den * num + a % den * num / den;
}
constexpr uint64_t scaleUp(uint64_t a, uint64_t num, uint64_t den) {
    return a / den * num + (a % den * num + den - 1) / den;
}

struct Clock {
    Tick now = 0;
};

// A block of memory that starts as zeros. Most of a PC's megabyte is never
// touched in a run: taken from calloc, its pages stay the host's until they
// are, instead of being cleared one by one at power-on.
class ZeroedBytes {
public:
    explicit ZeroedBytes(size_t size) : bytes_(static_cast<uint8_t*>(std::calloc(size, 1))), size_(size) {
        if (!bytes_) throw std::bad_alloc();
    }
    ~ZeroedBytes() { std::free(bytes_); }
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;

    uint8_t& operator[](size_t i) { return bytes_[checked(i)]; }
    uint8_t operator[](size_t i) const { return bytes_[checked(i)]; }
    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }

private:
    size_t checked(size_t i) const {
#ifdef _GLIBCXX_ASSERTIONS
        if (i >= size_) std::abort();  // as std::vector checks in such a build
#endif
        return i;
    }
    uint8_t* bytes_;
    size_t size_;
};

// A device that answers on the port bus. 16-bit accesses default to two byte
// accesses (low byte at the port, high byte at port + 1).
class IoDevice {
public:
    virtual ~IoDevice() = default;
    virtual uint8_t in8(uint16_t port) = 0;
    virtual void out8(uint16_t port, uint8_t value) = 0;
    virtual uint16_t in16(uint16_t port) {
        uint8_t lo = in8(port);
        uint8_t hi = in8(uint16_t(port + 1));
        return uint16_t(lo | (hi << 8));
    }
    virtual void out16(uint16_t port, uint16_t value) {
        out8(port, uint8_t(value));
        out8(uint16_t(port + 1), uint8_t(value >> 8));
    }
    // For a wait that reads `port` until (value & mask) == want: the earliest
    // tick at or after `from` at which a read could satisfy it, if nothing but
    // time changes meanwhile (no port access, no event). Answering later than
    // `from` promises that every read before that tick reads what the last
    // one read and does nothing that one read did not already do. A device
    // that cannot promise that answers `from`, and the wait reads it cycle by
    // cycle; kNever means no read ever could.
    virtual Tick nextMatch(uint16_t port, uint8_t mask, uint8_t want, Tick from) const {
        (void)port, (void)mask, (void)want;
        return from;
    }
};

// The ISA port space. A port that no device decodes reads 0xFF (the bus floats
// high) and swallows writes.
class Bus {
public:
    Bus() : devices_(static_cast<IoDevice**>(std::calloc(kPorts, sizeof(IoDevice*)))) {
        if (!devices_) throw std::bad_alloc();
    }
    ~Bus() { std::free(devices_); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    void map(uint16_t first, uint16_t count, IoDevice* device) {
        for (uint32_t p = first; p < uint32_t(first) + count && p < kPorts; ++p) devices_[p] = device;
    }
    IoDevice* at(uint16_t port) const { return devices_[port]; }

    uint8_t in8(uint16_t port) { return devices_[port] ? devices_[port]->in8(port) : 0xFF; }
    void out8(uint16_t port, uint8_t v) {
        if (devices_[port]) devices_[port]->out8(port, v);
    }
    uint16_t in16(uint16_t port) {
        if (devices_[port]) return devices_[port]->in16(port);
        return uint16_t(0x00FFu | unsigned(in8(uint16_t(port + 1))) << 8);
    }
    void out16(uint16_t port, uint16_t v) {
        if (devices_[port]) devices_[port]->out16(port, v);
        else out8(uint16_t(port + 1), uint8_t(v >> 8));
    }
    // A floating port reads 0xFF for ever.
    Tick nextMatch(uint16_t port, uint8_t mask, uint8_t want, Tick from) const {
        if (devices_[port]) return devices_[port]->nextMatch(port, mask, want, from);
        return (0xFF & mask) == want ? from : kNeverTick;
    }

private:
    static constexpr uint32_t kPorts = 0x10000;
    // A device for every port, null where none decodes it: from calloc, as
    // ZeroedBytes, so that the half megabyte's pages stay the host's except
    // the few that hold a device's ports.
    IoDevice** devices_;
};

// Where the sound goes: interleaved left/right 16-bit frames at the given rate.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual void audio(const int16_t* leftRight, size_t frames, double rateHz) = 0;
    // A sink that measures or scales the card's mix before the card clips it
    // to 16 bits (modrender's gain and its clip report) takes it from
    // wideAudio instead; audio() then gets nothing from the card.
    virtual bool wantsWideAudio() const { return false; }
    virtual void wideAudio(const int32_t* /*leftRight*/, size_t /*frames*/, double /*rateHz*/) {}
    // Room for the next wide block of `frames` frames, which the card then
    // fills in place of its own buffer and passes to wideAudio(): a sink that
    // keeps the blocks is spared a copy. Null (the default): the card's own.
    virtual int32_t* wideRoom(size_t /*frames*/) { return nullptr; }
};

// Thrown only by the machine and caught only by Machine::run: DOS's exit, a
// power-off by the front-end, or a fault that a real PC would crash on.
struct RunEnd {
    enum class Kind { Exited, PoweredOff, Fault };
    Kind kind;
    int exitCode = 0;
    std::string message;
};

}  // namespace machine
