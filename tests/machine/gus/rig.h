// A GF1 on its own bus with a clock the test moves, and what it sends to the
// line output. Tests program it through its ports, as a driver would.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "machine/core.h"
#include "machine/gus/gf1.h"

namespace gustest {

class CapturingSink final : public machine::AudioSink {
public:
    void audio(const int16_t* lr, size_t frames, double rateHz) override {
        samples.insert(samples.end(), lr, lr + 2 * frames);
        rate = rateHz;
        ++calls;
    }
    size_t frames() const { return samples.size() / 2; }
    int16_t left(size_t i) const { return samples[2 * i]; }
    int16_t right(size_t i) const { return samples[2 * i + 1]; }
    std::vector<int16_t> samples;
    double rate = 0;
    size_t calls = 0;
};

struct Rig {
    static constexpr uint16_t kBase = 0x240;

    explicit Rig(machine::Gf1Config config = {}) : card(clock, withBase(config)) {
        card.attach(bus);
        card.setAudioSink(&sink);
    }

    static machine::Gf1Config withBase(machine::Gf1Config c) {
        c.basePort = kBase;
        return c;
    }

    void out8(uint16_t rel, uint8_t v) { bus.out8(uint16_t(kBase + rel), v); }
    void out16(uint16_t rel, uint16_t v) { bus.out16(uint16_t(kBase + rel), v); }
    uint8_t in8(uint16_t rel) { return bus.in8(uint16_t(kBase + rel)); }
    uint16_t in16(uint16_t rel) { return bus.in16(uint16_t(kBase + rel)); }

    void write8(uint8_t reg, uint8_t v) {
        out8(0x103, reg);
        out8(0x105, v);
    }
    void write16(uint8_t reg, uint16_t v) {
        out8(0x103, reg);
        out16(0x104, v);
    }
    uint8_t read8(uint8_t reg) {
        out8(0x103, reg);
        return in8(0x105);
    }
    uint16_t read16(uint8_t reg) {
        out8(0x103, reg);
        return in16(0x104);
    }
    void voice(uint8_t v) { out8(0x102, v); }
    // A 20.9 position into an address pair (0x02, 0x04 or 0x0A).
    void position(uint8_t firstReg, uint32_t p) {
        write16(firstReg, uint16_t(p >> 16));
        write16(uint8_t(firstReg + 1), uint16_t(p));
    }
    uint32_t readPosition() { return uint32_t(read16(0x8A) & 0x1FFF) << 16 | read16(0x8B); }

    void poke(uint32_t address, uint8_t v) {
        write16(0x43, uint16_t(address));
        write8(0x44, uint8_t(address >> 16));
        out8(0x107, v);
    }
    uint8_t peek(uint32_t address) {
        write16(0x43, uint16_t(address));
        write8(0x44, uint8_t(address >> 16));
        return in8(0x107);
    }
    void pokeBytes(uint32_t address, const std::vector<int8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) poke(address + uint32_t(i), uint8_t(bytes[i]));
    }

    // Running, with the DAC on and the line output on; `voices` active.
    void powerUp(unsigned voices = 14) {
        write8(0x4C, 0x00);
        write8(0x4C, 0x01);
        write8(0x4C, 0x07);
        write8(0x0E, uint8_t(0xC0 | (voices - 1)));
        out8(0x000, 0x00);
        // Park every voice, silent, on the byte at 0 (which tests leave 0).
        for (uint8_t v = 0; v < 32; ++v) {
            voice(v);
            write8(0x00, 0x03);
            write8(0x0D, 0x03);
            write16(0x09, 0x0000);
            position(0x0A, 0);
        }
    }

    // A voice playing bytes from `start` on, ending or looping at `end`
    // (byte addresses), at full volume and the given pan.
    void play(uint8_t v, uint32_t start, uint32_t end, uint16_t fc, uint8_t control, uint16_t volume = 0xFFF0,
              uint8_t pan = 0) {
        voice(v);
        write8(0x00, 0x03);
        position(0x02, start << 9);
        position(0x04, end << 9);
        position(0x0A, start << 9);
        write16(0x01, fc);
        write16(0x09, volume);
        write8(0x0C, pan);
        write8(0x0D, 0x03);
        write8(0x00, control);
    }

    // Moves time on until exactly `n` more frames have come out.
    void runFrames(uint64_t n) {
        uint64_t target = card.framesRendered() + n;
        while (card.framesRendered() < target) {
            double ticksPerFrame = double(machine::kPitHz) * card.activeVoices() / 617400.0;
            uint64_t step = uint64_t(double(target - card.framesRendered()) * ticksPerFrame * 0.999);
            clock.now += step > 0 ? step : 1;
            card.catchUp();
        }
    }
    void runSeconds(double s) { runFrames(uint64_t(s * card.outputRateHz())); }

    machine::Clock clock;
    machine::Bus bus;
    machine::Gf1 card;
    CapturingSink sink;
};

// One cycle of a sine, `length` bytes, at the given peak.
inline std::vector<int8_t> sineCycle(size_t length, int peak = 100) {
    std::vector<int8_t> b(length);
    for (size_t i = 0; i < length; ++i)
        b[i] = int8_t(std::lround(peak * std::sin(2 * M_PI * double(i) / double(length))));
    return b;
}

inline double dB(double ratio) { return 20.0 * std::log10(ratio); }

// The card's volume law, as the hardware notes give it.
inline double lawGain(uint16_t volume12) {
    unsigned e = volume12 >> 8, m = volume12 & 0xFF;
    return (256.0 + m) / 512.0 * std::pow(2.0, double(e) - 15.0);
}

}  // namespace gustest
