// How fast the capture's resampler turns the card's output into a WAV
// file's rate: seconds of sound per second of host time, from the card's rate
// with its 20 voices (and with 14, its highest) to 48000 and 44100 Hz, in
// pieces of the size the card hands over, on each path this processor has.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/media/resampler.h"

namespace {

void resample(benchmark::State& state, host::Resampler::Path path, int voices, int outputRate) {
    if (!host::Resampler::available(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const double rate = 617400.0 / voices;
    // A second of two tones, one per channel, near full scale.
    const size_t frames = size_t(rate);
    std::vector<int16_t> in(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        in[2 * i] = int16_t(std::lround(30000 * std::sin(2 * M_PI * 440 * double(i) / rate)));
        in[2 * i + 1] = int16_t(std::lround(30000 * std::sin(2 * M_PI * 5000 * double(i) / rate)));
    }
    constexpr size_t kPiece = 441;
    host::Resampler r(outputRate, path);
    std::vector<int16_t> out;
    uint64_t made = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < frames; at += kPiece) {
            r.put(in.data() + at * 2, std::min(kPiece, frames - at), rate);
            out.clear();
            made += r.take(out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["output_s_per_s"] = benchmark::Counter(double(made) / outputRate, benchmark::Counter::kIsRate);
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(made), benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

using Path = host::Resampler::Path;
void BM_Portable_20Voices_48000(benchmark::State& s) { resample(s, Path::Portable, 20, 48000); }
void BM_Avx2_20Voices_48000(benchmark::State& s) { resample(s, Path::Avx2, 20, 48000); }
void BM_Avx512_20Voices_48000(benchmark::State& s) { resample(s, Path::Avx512, 20, 48000); }
void BM_Avx2_14Voices_48000(benchmark::State& s) { resample(s, Path::Avx2, 14, 48000); }
void BM_Avx2_20Voices_44100(benchmark::State& s) { resample(s, Path::Avx2, 20, 44100); }
// Down in rate the filter is five times as long.
void BM_Avx2_20Voices_8000(benchmark::State& s) { resample(s, Path::Avx2, 20, 8000); }

}  // namespace

BENCHMARK(BM_Portable_20Voices_48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Avx2_20Voices_48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Avx512_20Voices_48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Avx2_14Voices_48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Avx2_20Voices_44100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Avx2_20Voices_8000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
