// How fast the emulated card renders: seconds of output per second of host
// time (times real time), with 4 or 8 of the player's 20 active voices or all
// 32 playing looping samples (the rest parked), at the output rate that the
// number of active voices gives.
#include <benchmark/benchmark.h>

#include <cmath>

#include "machine/core.h"
#include "machine/gus/gf1.h"

namespace {

constexpr uint16_t kBase = machine::kGf1DefaultPort;

class NullSink final : public machine::AudioSink {
public:
    void audio(const int16_t* lr, size_t frames, double) override {
        benchmark::DoNotOptimize(lr);
        this->frames += frames;
    }
    uint64_t frames = 0;
};

struct Card {
    machine::Clock clock;
    machine::Bus bus;
    machine::Gf1 gf1{clock, machine::Gf1Config{}};
    NullSink sink;

    void write8(uint8_t reg, uint8_t v) {
        bus.out8(kBase + 0x103, reg);
        bus.out8(kBase + 0x105, v);
    }
    void write16(uint8_t reg, uint16_t v) {
        bus.out8(kBase + 0x103, reg);
        bus.out16(kBase + 0x104, v);
    }
    void address(uint8_t reg, uint32_t byteAddress) {
        write16(reg, uint16_t(byteAddress >> 7));
        write16(uint8_t(reg + 1), uint16_t((byteAddress & 0x7F) << 9));
    }

    // `playing` voices loop their own 1000-byte sample at different pitches
    // and pans, with a slow volume ramp running on every other one; as many
    // voices are active as the player's card set-up uses, or all of them.
    Card(unsigned playing, unsigned active) {
        gf1.attach(bus);
        gf1.setAudioSink(&sink);
        write8(0x4C, 0x00);
        write8(0x4C, 0x01);
        write8(0x4C, 0x07);
        write8(0x0E, uint8_t(0xC0 | (active - 1)));
        bus.out8(kBase, 0x01);
        for (unsigned v = 0; v < 32; ++v) {
            uint32_t at = 0x1000 + v * 0x1000;
            for (uint32_t i = 0; i <= 1000; ++i) {
                write16(0x43, uint16_t(at + i));
                write8(0x44, uint8_t((at + i) >> 16));
                bus.out8(kBase + 0x107, uint8_t(int8_t(std::lround(100 * std::sin(i * 0.0628 * (v + 1))))));
            }
            bus.out8(kBase + 0x102, uint8_t(v));
            write8(0x00, 0x03);
            write8(0x0D, 0x03);
            address(0x02, at);
            address(0x04, at + 1000);
            // Parked voices sit on a sample that is not zero: a stopped voice
            // still sounds, as on the card.
            address(0x0A, v < playing ? at : at + 3);
            write16(0x01, uint16_t(200 + 37 * v));
            write16(0x09, 0xE000);
            write8(0x0C, uint8_t(v & 15));
            if (v < playing) {
                write8(0x00, 0x08);
                if (v & 1) {
                    write8(0x06, 0x81);
                    write8(0x07, 0xA0);
                    write8(0x08, 0xF0);
                    write8(0x0D, 0x18);  // looping both ways
                }
            }
        }
    }
};

void renderSeconds(benchmark::State& state, unsigned playing, unsigned active) {
    Card card(playing, active);
    const machine::Tick second = machine::kPitHz;
    for (auto _ : state) {
        card.clock.now += second / 10;
        card.gf1.catchUp();
    }
    double seconds = double(card.sink.frames) / card.gf1.outputRateHz();
    state.counters["output_s_per_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["rate_hz"] = card.gf1.outputRateHz();
}

void BM_FourVoices(benchmark::State& s) { renderSeconds(s, 4, 20); }
void BM_EightVoices(benchmark::State& s) { renderSeconds(s, 8, 20); }
void BM_ThirtyTwoVoices(benchmark::State& s) { renderSeconds(s, 32, 32); }

}  // namespace

BENCHMARK(BM_FourVoices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightVoices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThirtyTwoVoices)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
