// A first card: its memory and reset register only. Voices come later.
#include "machine/gus/gf1.h"

namespace machine {

Gf1::Gf1(const Clock& clock, const Gf1Config& config) : clock_(clock), config_(config), memory_(1u << 20, 0) {}

void Gf1::attach(Bus& bus) {
    bus.map(config_.basePort, 0x10, this);
    bus.map(uint16_t(config_.basePort + 0x100), 0x08, this);
}

uint32_t Gf1::physical(uint32_t address) const {
    address &= 0xFFFFF;
    if (config_.mirror64k) address &= 0xFFFF;
    return address;
}

uint8_t Gf1::dram(uint32_t address) const {
    uint32_t a = physical(address);
    return a < config_.memoryBytes ? memory_[a] : 0;
}

double Gf1::outputRateHz() const { return 617400.0 / activeVoices_; }

void Gf1::catchUp() {}

uint8_t Gf1::in8(uint16_t port) {
    uint16_t rel = uint16_t(port - config_.basePort);
    if (rel == 0x107) return dram(dramAddress_);
    if (rel == 0x105 && registerSelect_ == 0x4C) return reset_;
    return 0xFF;
}

void Gf1::out8(uint16_t port, uint8_t value) {
    uint16_t rel = uint16_t(port - config_.basePort);
    switch (rel) {
    case 0x102: voiceSelect_ = value; return;
    case 0x103: registerSelect_ = value; return;
    case 0x104: dataLow_ = value; return;
    case 0x105:
        out16(uint16_t(config_.basePort + 0x104), uint16_t(dataLow_ | value << 8));
        return;
    case 0x107: {
        uint32_t a = physical(dramAddress_);
        if (a < config_.memoryBytes) memory_[a] = value;
        return;
    }
    default: return;
    }
}

uint16_t Gf1::in16(uint16_t port) { return uint16_t(in8(port) | in8(uint16_t(port + 1)) << 8); }

void Gf1::out16(uint16_t port, uint16_t value) {
    uint16_t rel = uint16_t(port - config_.basePort);
    if (rel != 0x104) {
        IoDevice::out16(port, value);
        return;
    }
    switch (registerSelect_) {
    case 0x43: dramAddress_ = (dramAddress_ & 0xF0000) | value; return;
    case 0x44: dramAddress_ = (dramAddress_ & 0xFFFF) | (uint32_t(value >> 8) & 0x0F) << 16; return;
    case 0x4C: reset_ = uint8_t(value >> 8) & 0x07; return;
    default: return;
    }
}

}  // namespace machine
