// How fast the emulated PC takes a sample upload: the driver's own byte
// poke (the memory address in two registers, then the byte: five port
// writes) into a card set up as the player leaves it (running, every voice
// stopped), for 256 KB, about what a module of a few hundred kilobytes
// brings. The figure is port writes per second of host time; the upload is
// most of modrender's start-up.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "gus/driver.h"
#include "machine/machine.h"
#include "startup/program.h"

namespace {

constexpr uint32_t kBytes = 256u * 1024u;

void upload(benchmark::State& state) {
    uint64_t writes = 0;
    for (auto _ : state) {
        machine::Machine m;
        machine::Executable exe;
        exe.name = "UPLOAD.EXE";
        exe.image.assign(16, 0);
        exe.stackBytes = 512;
        exe.entry = [&writes](pc::Pc& pc) {
            kestel::Presentation p(pc, kestel::BuildSettings{});
            p.startup.gusBasePort = machine::kGf1DefaultPort;
            p.player.port = machine::kGf1DefaultPort;
            kestel::initCard(p);
            for (uint32_t a = 0; a < kBytes; ++a)
                kestel::pokeCardByte(p, uint16_t(a), uint8_t(a >> 16), uint8_t(a * 37u));
            writes += 5ull * kBytes;
            pc::Regs r;
            r.ax = 0x4C00;
            pc.interrupt(0x21, r);
        };
        machine::RunResult result = m.run(exe);
        if (result.end != machine::RunEnd::Kind::Exited) state.SkipWithError(result.message.c_str());
        benchmark::DoNotOptimize(m.gus()->dram(kBytes - 1));
    }
    state.counters["port_writes_per_s"] = benchmark::Counter(double(writes), benchmark::Counter::kIsRate);
}
BENCHMARK(upload)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
