// The wavetable sound card: a GF1 at one base port, with its on-board memory.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/core.h"

namespace machine {

struct Gf1Config {
    uint16_t basePort = 0x240;
    uint32_t memoryBytes = 1u << 20;  // 256 KB, 512 KB or 1 MB installed
    bool mirror64k = false;           // a faulty card whose memory repeats every 64 KB
};

class Gf1 final : public IoDevice {
public:
    Gf1(const Clock& clock, const Gf1Config& config);

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    uint16_t in16(uint16_t port) override;
    void out16(uint16_t port, uint16_t value) override;

    void attach(Bus& bus);
    void setAudioSink(AudioSink* sink) { sink_ = sink; }
    // Renders the output up to the current time and hands it to the sink.
    void catchUp();
    double outputRateHz() const;

    const Gf1Config& config() const { return config_; }
    uint8_t resetRegister() const { return reset_; }
    uint8_t dram(uint32_t address) const;

private:
    uint32_t physical(uint32_t address) const;

    const Clock& clock_;
    Gf1Config config_;
    AudioSink* sink_ = nullptr;
    std::vector<uint8_t> memory_;
    uint8_t voiceSelect_ = 0, registerSelect_ = 0;
    uint8_t reset_ = 0;
    uint8_t dataLow_ = 0;
    uint32_t dramAddress_ = 0;
    uint8_t activeVoices_ = 14;
};

}  // namespace machine
