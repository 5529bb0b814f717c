// The wavetable sound card: a GF1 synthesizer at one base port, with its
// on-board memory, 32 voices, and its stereo output to the front-end.
//
// Ports, relative to the base (0x210..0x260):
//   +0x000 mix control (write only; bit 1 set turns the line output off)
//   +0x006 interrupt status (read)
//   +0x008 / +0x009 / +0x00A  timer index, data, last index (no timers run)
//   +0x102 voice select, +0x103 register select
//   +0x104 data: a 16-bit access moves the whole register; an 8-bit write
//          only latches the low byte, an 8-bit write at +0x105 supplies the
//          high byte and carries out the write
//   +0x107 one byte of on-board memory at the address in registers 0x43/0x44
//
// The card renders lazily: everything up to the present moment is produced
// before an access that changes what it makes or reads what its voices did
// (a voice register, the active voices, the reset, the mix control, a byte of
// memory that a voice could sound, the interrupt status) and whenever the
// machine asks (at every retrace), at 617,400 / N frames a second for N
// active voices, counted exactly from the moment the rate was last set so
// that it never drifts.
//
// Choices where the hardware leaves room:
//   - Power-on: held in reset, 14 active voices, every voice and ramp
//     stopped at volume 0 and pan 7, mix control 0x0B (line output off, as
//     the board comes up before a driver turns it on).
//   - Held in reset the voices do not move; the card then sends silence at
//     its current rate, so the sound's timeline goes on without a gap. With
//     the DAC disabled or the line output off the voices run and the output
//     is silence too.
//   - Register bits the chip does not store read back as 1.
//   - No timers, DMA, sampling, MIDI or joystick; the interrupt line is not
//     wired to the PC (the voice interrupt flags and register 0x8F work).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/core.h"
#include "machine/gus/voice.h"

namespace machine {

// The card as it leaves the factory: its base port jumpered at 240h, and the
// most memory it takes, 1 MB (the front-ends and the tools default to both).
inline constexpr uint16_t kGf1DefaultPort = 0x240;
inline constexpr uint32_t kGf1MaxMemoryBytes = 1u << 20;

struct Gf1Config {
    uint16_t basePort = kGf1DefaultPort;
    uint32_t memoryBytes = kGf1MaxMemoryBytes;  // 256, 512, 768 KB or 1 MB installed
    bool mirror64k = false;           // a faulty card whose memory repeats every 64 KB
};

class Gf1 final : public IoDevice {
public:
    static constexpr uint32_t kVoiceSlotsPerSecond = 617400;
    static constexpr unsigned kVoices = 32;

    Gf1(const Clock& clock, const Gf1Config& config);

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override { write8(port, value); }
    uint16_t in16(uint16_t port) override;
    void out16(uint16_t port, uint16_t value) override { write16(port, value); }

    // The same writes, for a caller that knows the port is the card's: a
    // driver uploads its samples a byte at a time, five port writes a byte,
    // so these are decoded in line rather than through the bus.
    [[gnu::always_inline]] void write8(uint16_t port, uint8_t value) {
        switch (uint16_t(port - config_.basePort)) {
        case kVoiceSelect: voiceSelect_ = value & 0x1F; busByte_ = value; return;
        case kRegisterSelect: registerSelect_ = value; busByte_ = value; return;
        case kDataLow: dataLow_ = value; busByte_ = value; return;  // latched; nothing happens yet
        case kDataHigh:
            busByte_ = value;
            writeRegister(uint16_t(dataLow_ | value << 8));
            return;
        case kDram: writeDram(value); return;
        default: writeOther8(port, value); return;
        }
    }
    // The writes among those that need nothing but a store, without a call
    // (for a caller whose own path then needs none either): true when made;
    // false, with nothing done, for any other write, which write8 makes.
    [[gnu::always_inline]] bool writeQuickly8(uint16_t port, uint8_t value) {
        switch (uint16_t(port - config_.basePort)) {
        case kVoiceSelect: voiceSelect_ = value & 0x1F; busByte_ = value; return true;
        case kRegisterSelect: registerSelect_ = value; busByte_ = value; return true;
        case kDataLow: dataLow_ = value; busByte_ = value; return true;
        case kDataHigh:
            if (!addressRegister(registerSelect_)) return false;
            busByte_ = value;
            writeAddress(uint16_t(dataLow_ | value << 8));
            return true;
        case kDram: {
            uint32_t a = physical(dramAddress_);
            if (a < config_.memoryBytes) {
                if (!storeLeavesSoundAlone(a)) return false;
                memory_[a] = value;
            }
            return true;
        }
        default: return false;
        }
    }
    [[gnu::always_inline]] bool writeQuickly16(uint16_t port, uint16_t value) {
        if (uint16_t(port - config_.basePort) != kDataLow || !addressRegister(registerSelect_)) return false;
        dataLow_ = uint8_t(value);
        busByte_ = uint8_t(value >> 8);
        writeAddress(value);
        return true;
    }
    [[gnu::always_inline]] void write16(uint16_t port, uint16_t value) {
        if (uint16_t(port - config_.basePort) != kDataLow) {
            IoDevice::out16(port, value);
            return;
        }
        dataLow_ = uint8_t(value);
        busByte_ = uint8_t(value >> 8);
        writeRegister(value);
    }

    void attach(Bus& bus);
    void setAudioSink(AudioSink* sink) { sink_ = sink; }
    // Renders the output up to the current time and hands it to the sink.
    void catchUp();
    double outputRateHz() const { return double(kVoiceSlotsPerSecond) / activeVoices(); }

    const Gf1Config& config() const { return config_; }
    uint8_t resetRegister() const { return reset_; }
    uint8_t dram(uint32_t address) const;

    // ----- for tests and tools (no time passes, nothing is rendered)
    const gf1::Voice& voice(unsigned n) const { return voices_[n & 31]; }
    unsigned activeVoices() const;
    uint8_t mixControl() const { return mix_; }
    // Output frames produced since power-on.
    uint64_t framesRendered() const { return totalFrames_; }
    // Whether the frames now produced reach the line output.
    bool audible() const { return (reset_ & 0x03) == 0x03 && !(mix_ & 0x02); }
    // Voices left out of the output (bit n for voice n), as a mixing desk
    // mutes a channel: they go on playing, unheard, so that unmuting one
    // brings it back where it would be. No register shows it.
    void setMutedVoices(uint32_t mask) { muted_ = mask; }
    uint32_t mutedVoices() const { return muted_; }

private:
    static constexpr size_t kChunk = gf1::kMaxBlock;

    // Offsets from the base port.
    static constexpr uint16_t kMixControl = 0x000;
    static constexpr uint16_t kIrqStatus = 0x006;
    static constexpr uint16_t kTimerIndex = 0x008;
    static constexpr uint16_t kTimerData = 0x009;
    static constexpr uint16_t kTimerIndexBack = 0x00A;
    static constexpr uint16_t kVoiceSelect = 0x102;
    static constexpr uint16_t kRegisterSelect = 0x103;
    static constexpr uint16_t kDataLow = 0x104;
    static constexpr uint16_t kDataHigh = 0x105;
    static constexpr uint16_t kDram = 0x107;

    void writeOther8(uint16_t port, uint8_t value);
    [[gnu::always_inline]] void writeDram(uint8_t value) {
        uint32_t a = physical(dramAddress_);
        if (a >= config_.memoryBytes) return;
        // A byte no halted voice sounds leaves what they make as it was
        // (held in reset, none is heard, yet each may sound it later).
        if (heard(a)) {
            catchUp();
            forgetSteady(~0u);
        } else if (!(reset_ & 0x01)) {
            forgetSteady(~0u);
        }
        memory_[a] = value;
    }

    uint16_t readRegister();
    // The memory address, set before every byte of an upload, in line; the
    // rest through writeOtherRegister.
    [[gnu::always_inline]] void writeRegister(uint16_t value) {
        if (addressRegister(registerSelect_)) writeAddress(value);
        else writeOtherRegister(value);
    }
    static constexpr bool addressRegister(uint8_t r) { return r == 0x43 || r == 0x44; }
    [[gnu::always_inline]] void writeAddress(uint16_t value) {
        if (registerSelect_ == 0x43) dramAddress_ = (dramAddress_ & 0xF0000) | value;
        else dramAddress_ = (dramAddress_ & 0xFFFF) | uint32_t((value >> 8) & 0x0F) << 16;
    }
    // Whether a store at physical address `a` needs nothing done first, as
    // writeDram would find (no halted voice on it, none moving, nothing known
    // of them to forget), from what is known without working anything out.
    [[gnu::always_inline]] bool storeLeavesSoundAlone(uint32_t a) const {
        if (!(reset_ & 0x01)) return !steadyKnown_;
        return hearing_.valid && !hearing_.anyMoving && !(hearing_.buckets[(a >> 6) & 63] >> (a & 63) & 1);
    }
    void writeOtherRegister(uint16_t value);
    uint16_t readVoiceRegister(const gf1::Voice& v, uint8_t reg) const;
    void writeVoiceRegister(gf1::Voice& v, uint8_t reg, uint16_t value);
    void writeReset(uint8_t value);
    uint8_t irqStatus() const;
    uint8_t takeVoiceIrq();
    uint32_t physical(uint32_t address) const { return address & addressMask_; }
    // The cheap answers in line: held in reset, a voice moving, or no halted
    // voice on a byte near it.
    [[gnu::always_inline]] bool heard(uint32_t a) {
        if (!(reset_ & 0x01)) return false;
        if (!hearing_.valid) listenToHaltedVoices();
        if (hearing_.anyMoving) return true;
        if (!(hearing_.buckets[(a >> 6) & 63] >> (a & 63) & 1)) return false;
        return heardExactly(a);
    }
    bool heardExactly(uint32_t physicalAddress) const;
    void listenToHaltedVoices();
    void render(uint64_t frames);
    void rebase();

    const Clock& clock_;
    Gf1Config config_;
    uint32_t addressMask_;  // the address lines the memory decodes: 20, or 16 on a mirroring card
    AudioSink* sink_ = nullptr;
    uint32_t muted_ = 0;
    ZeroedBytes memory_;
    std::array<gf1::Voice, kVoices> voices_{};

    uint8_t mix_ = 0x0B;
    uint8_t voiceSelect_ = 0, registerSelect_ = 0;
    uint8_t reset_ = 0;
    uint8_t dataLow_ = 0;
    uint8_t activeField_ = 13;  // active voices - 1, as written
    // What the register window's select ports read back: apart from the
    // selects and the latch, whose stores would otherwise be merged with it
    // through a register that costs a save on the card's quickest writes.
    uint8_t busByte_ = 0;
    uint32_t dramAddress_ = 0;
    uint8_t dmaControl_ = 0, timerControl_ = 0, samplingControl_ = 0;
    uint16_t dmaAddress_ = 0;
    uint8_t timerIndex_ = 0;
    std::array<uint8_t, 0x50> globals_{};  // registers without an effect here, kept for reading back
    unsigned irqNext_ = 0;

    // The bytes the halted voices sound, while no voice moves: stores
    // elsewhere in memory need not wait for the output to catch up.
    struct Hearing {
        bool valid = false;
        bool anyMoving = false;
        unsigned count = 0;
        std::array<uint32_t, 4 * kVoices> bytes{};
        std::array<uint64_t, 64> buckets{};  // a quick no for most addresses: bit (a mod 4096)
    } hearing_;
    // What each halted voice at a fixed volume adds to every frame, for the
    // voices whose bit is set: known until their registers or the bytes
    // under them change.
    uint32_t steadyKnown_ = 0;
    std::array<std::array<int32_t, 2>, kVoices> steady_{};
    uint32_t steadyChanges_ = 0;  // counts every change of steadyKnown_
    // The sum of the known voices in steadySumOf_, as of steadySumAt_ changes.
    std::array<int32_t, 2> steadySum_{};
    uint32_t steadySumOf_ = 0, steadySumAt_ = 0;
    void forgetSteady(uint32_t voices) {
        if (!(steadyKnown_ & voices)) return;
        steadyKnown_ &= ~voices;
        ++steadyChanges_;
    }

    // The timeline: frames due by tick t are (t - epoch) * 617400 / (N * PIT rate).
    Tick epoch_ = 0;
    uint64_t framesSinceEpoch_ = 0;
    Tick nextFrameAt_ = 0;
    uint64_t totalFrames_ = 0;
    uint32_t frameCounter_ = 0;  // the chip's own count; held in reset
    std::array<int32_t, 2 * kChunk> mix32_{};  // a block's left sums, then its right ones
    std::array<int32_t, 2 * kChunk> unheard_{};  // where muted voices play
    std::array<int16_t, 2 * kChunk> out_{};
    std::array<int32_t, 2 * kChunk> wide_{};  // the mix before the clip, for a sink that wants it
};

}  // namespace machine
