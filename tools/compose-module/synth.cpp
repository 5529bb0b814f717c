#include "tools/compose-module/synth.h"

#include <algorithm>
#include <cmath>

namespace composer {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic noise source.
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed) {}
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state >> 8) / double(1 << 23) - 1.0;
    }
};

struct OnePole {
    double a, y = 0;
    OnePole(double cutoff, double rate) : a(1 - dexp(-2 * kPi * cutoff / rate)) {}
    double low(double x) { return y += a * (x - y); }
    double high(double x) { return x - low(x); }
};

// A gentle saturation that keeps peaks round.
double soft(double x) {
    x = std::clamp(x, -1.5, 1.5);
    return x - x * x * x * (4.0 / 27.0);
}

// Scales to 8 bits with the loudest point at `peak` (of 127) and rounds.
std::vector<int8_t> toBytes(const std::vector<double>& v, double peak = 126) {
    double m = 1e-9;
    for (double x : v) m = std::max(m, std::abs(x));
    std::vector<int8_t> out(v.size() + (v.size() & 1), 0);
    for (size_t i = 0; i < v.size(); ++i) out[i] = int8_t(std::lround(std::clamp(v[i] / m * peak, -127.0, 127.0)));
    return out;
}

// A sine table over the loop: entry m is sin(2 pi m / n), so a harmonic with
// a whole number of cycles per loop repeats exactly.
struct LoopTable {
    std::vector<double> s;
    explicit LoopTable(size_t n) : s(n) {
        for (size_t m = 0; m < n; ++m) s[m] = dsin(2 * kPi * double(m) / double(n));
    }
    double at(uint64_t cycles, uint64_t i, uint64_t phase) const { return s[(cycles * i + phase) % s.size()]; }
};

// A band-limited sawtooth-like voice: `cycles` cycles per loop of `n`,
// harmonics up to `maxHz` weighted 1/h and rolled off above `soften` Hz.
void addVoice(std::vector<double>& loop, const LoopTable& t, uint64_t cycles, double rate, double gain, double soften,
              double maxHz, bool oddOnly = false, uint64_t phase = 0) {
    size_t n = loop.size();
    double f = rate * double(cycles) / double(n);
    for (uint64_t h = 1; double(h) * f < maxHz; ++h) {
        if (oddOnly && h % 2 == 0) continue;
        double roll = 1 / (1 + (h * f / soften) * (h * f / soften));
        double amp = gain * roll / double(h);
        uint64_t c = cycles * h, ph = (phase * h) % n;
        for (size_t i = 0; i < n; ++i) loop[i] += amp * t.at(c, i, ph);
    }
}

// A looping tonal sample: a short lead-in (the loop's own tail, faded in)
// and then the loop itself.
Sample loopedSample(const char* name, const std::vector<double>& loop, size_t leadIn, size_t fade, uint8_t volume) {
    std::vector<double> v;
    size_t n = loop.size();
    for (size_t i = 0; i < leadIn; ++i) {
        double x = loop[(n - leadIn % n + i) % n];
        v.push_back(i < fade ? x * double(i) / double(fade) : x);
    }
    v.insert(v.end(), loop.begin(), loop.end());
    Sample s;
    s.name = name;
    s.data = toBytes(v);
    s.volume = volume;
    s.loopStart = uint32_t(leadIn);
    s.loopLength = uint32_t(n);
    return s;
}

Sample oneShot(const char* name, const std::vector<double>& v, uint8_t volume, double peak = 126) {
    Sample s;
    s.name = name;
    s.data = toBytes(v, peak);
    // The first word silent, as players expect of a sample that does not
    // loop, and the last bytes too: the card holds a stopped voice on the
    // value it ended at.
    s.data[0] = s.data[1] = 0;
    for (size_t i = s.data.size() - 8; i < s.data.size(); ++i) s.data[i] = 0;
    s.volume = volume;
    return s;
}

// Six square waves at unrelated pitches, the metal of cymbals.
double metal(double t) {
    static const double f[6] = {3140, 4230, 5120, 5860, 6710, 7450};
    double sum = 0;
    for (double hz : f) sum += (std::fmod(t * hz, 1.0) < 0.5) ? 1 : -1;
    return sum / 6;
}

}  // namespace

// Default volumes are set by ear on the card's curve, which is steep only at
// the bottom: volume 32 is still about -5 dB from full, 16 about -10 dB.

Sample makeKick() {
    const double rate = kRateC3;
    std::vector<double> v(size_t(0.34 * rate));
    double phase = 0;
    Noise noise(7);
    OnePole click(3000, rate);
    for (size_t i = 0; i < v.size(); ++i) {
        double t = i / rate;
        double f = 44 + 150 * dexp(-t / 0.03);
        phase += f / rate;
        double body = dsin(2 * kPi * phase) * dexp(-t / 0.13) * std::min(1.0, t / 0.0015);
        double tick = click.low(noise.next()) * dexp(-t / 0.004) * 2.2;
        v[i] = soft(1.25 * body + tick);
    }
    return oneShot("kick", v, 64);
}

Sample makeSnare() {
    const double rate = kRateC3;
    std::vector<double> v(size_t(0.3 * rate));
    Noise noise(11);
    OnePole hp(900, rate), lp(7000, rate);
    double p1 = 0, p2 = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        double t = i / rate;
        double bend = 1 + 0.5 * dexp(-t / 0.01);
        p1 += 180 * bend / rate;
        p2 += 330 * bend / rate;
        double tone = (dsin(2 * kPi * p1) + 0.6 * dsin(2 * kPi * p2)) * dexp(-t / 0.045);
        double hiss = lp.low(hp.high(noise.next())) * dexp(-t / 0.085);
        v[i] = soft(0.55 * tone + 1.5 * hiss);
    }
    return oneShot("snare", v, 60);
}

Sample makeClosedHat() {
    const double rate = kRateC3;
    std::vector<double> v(size_t(0.07 * rate));
    Noise noise(13);
    OnePole hp(5000, rate);
    for (size_t i = 0; i < v.size(); ++i) {
        double t = i / rate;
        v[i] = hp.high(0.6 * metal(t) + 0.7 * noise.next()) * dexp(-t / 0.016);
    }
    return oneShot("closed hat", v, 26);
}

Sample makeOpenHat() {
    const double rate = kRateC3;
    std::vector<double> v(size_t(0.36 * rate));
    Noise noise(17);
    OnePole hp(5000, rate);
    for (size_t i = 0; i < v.size(); ++i) {
        double t = i / rate;
        v[i] = hp.high(0.6 * metal(t) + 0.7 * noise.next()) * dexp(-t / 0.11);
    }
    return oneShot("open hat", v, 28);
}

Sample makeCrash() {
    const double rate = kRateC3;
    std::vector<double> v(size_t(1.1 * rate));
    Noise noise(19);
    OnePole hp(2500, rate), lp(7500, rate);
    for (size_t i = 0; i < v.size(); ++i) {
        double t = i / rate;
        double env = dexp(-t / 0.38) * std::min(1.0, t / 0.002);
        v[i] = lp.low(hp.high(0.45 * metal(t * 0.93) + noise.next())) * env;
    }
    return oneShot("crash", v, 36);
}

Sample makeKickCrash() {
    // The crash with a kick under it, for downbeats: one channel carries
    // both.
    Sample kick = makeKick(), crash = makeCrash();
    std::vector<double> v(crash.data.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.55 * crash.data[i] + (i < kick.data.size() ? kick.data[i] : 0);
    return oneShot("kick and crash", v, 60);
}

Sample makeTom() {
    const double rate = kRateC3;
    std::vector<double> v(size_t(0.36 * rate));
    double phase = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        double t = i / rate;
        phase += (100 + 60 * dexp(-t / 0.06)) / rate;
        v[i] = soft(1.1 * dsin(2 * kPi * phase) * dexp(-t / 0.14) * std::min(1.0, t / 0.002));
    }
    return oneShot("tom", v, 56);
}

Sample makeBass() {
    // A saw and a square through a resonant low-pass whose cutoff falls
    // after the attack; the settled sound loops over two cycles.
    const double rate = kRateA2;
    const size_t cycle = 254;  // 55 Hz at A-2
    const size_t loopStart = cycle * 16;
    std::vector<double> v(loopStart + 2 * cycle);
    double low = 0, band = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        double t = i / rate;
        double ph = double(i % cycle) / double(cycle);
        double saw = 2 * ph - 1;
        double sq = ph < 0.5 ? 0.6 : -0.6;
        double cutoff = 330 + 1700 * dexp(-t / 0.05);
        // Past the attack the cutoff must not move, or the loop would click.
        if (i >= loopStart - cycle * 4) cutoff = 330 + 1700 * dexp(-double(loopStart - cycle * 4) / rate / 0.05);
        double f = 2 * dsin(kPi * cutoff / rate);
        double q = 0.55;
        // Two passes of a state-variable filter per sample keep it stable.
        for (int k = 0; k < 2; ++k) {
            double high = 0.5 * (saw + sq) - low - q * band;
            band += f * 0.5 * high;
            low += f * 0.5 * band;
        }
        v[i] = soft(1.6 * low);
    }
    // The loop is the last two cycles, which the filter has settled into.
    Sample s;
    s.name = "bass";
    s.data = toBytes(v);
    s.data[0] = s.data[1] = 0;
    s.volume = 56;
    s.loopStart = uint32_t(loopStart);
    s.loopLength = uint32_t(2 * cycle);
    return s;
}

Sample makeLead() {
    // Two band-limited saws 8.6 cents apart and a square an octave below:
    // 200, 201 and 100 cycles in a loop of 6348 samples.
    const size_t n = 6348;
    LoopTable t(n);
    std::vector<double> loop(n, 0);
    addVoice(loop, t, 200, kRateA2, 1.0, 2600, kRateA2 / 2);
    addVoice(loop, t, 201, kRateA2, 0.9, 2600, kRateA2 / 2, false, 1900);
    addVoice(loop, t, 100, kRateA2, 0.45, 1500, kRateA2 / 2, true, 500);
    return loopedSample("lead", loop, 600, 90, 46);
}

Sample makePad(bool major) {
    // A chord in just intonation, each note doubled one cycle per loop apart
    // so the chord slowly shimmers: root, third and fifth, and the root an
    // octave down.
    const size_t n = 6348;
    LoopTable t(n);
    std::vector<double> loop(n, 0);
    const uint64_t third = major ? 125 : 120;
    struct V {
        uint64_t cycles;
        double gain;
        uint64_t phase;
    };
    const V voices[] = {{100, 1.0, 0},    {101, 0.8, 2100}, {third, 0.75, 900}, {third + 1, 0.6, 3300},
                        {150, 0.75, 4100}, {151, 0.6, 1500}, {50, 0.55, 700}};
    for (const V& v : voices) addVoice(loop, t, v.cycles, kRateA2, v.gain, 900, kRateA2 / 2, false, v.phase);
    return loopedSample(major ? "pad major" : "pad minor", loop, 1400, 700, 32);
}

Sample makeChip() {
    // A soft pulse of 25 % duty: 4 cycles in a loop of 254 samples.
    const size_t n = 254;
    LoopTable t(n);
    std::vector<double> loop(n, 0);
    const double f = kRateA2 * 4 / n;
    for (uint64_t h = 1; h * f < kRateA2 / 2; ++h) {
        double amp = dsin(kPi * h * 0.25) / double(h) / (1 + (h * f / 3000) * (h * f / 3000));
        for (size_t i = 0; i < n; ++i) loop[i] += amp * t.at(4 * h, i, n / 4);
    }
    return loopedSample("chip", loop, 64, 24, 32);
}

Sample makeBell() {
    // Two-operator FM: a modulator 3.5 times the carrier, its depth dying
    // away faster than the tone, leaves the clang and then a clear ring.
    const double rate = kRateA2;
    std::vector<double> v(size_t(1.25 * rate));
    for (size_t i = 0; i < v.size(); ++i) {
        double t = i / rate;
        double index = 2.6 * dexp(-t / 0.18) + 0.25;
        double mod = dsin(2 * kPi * 440 * 3.5 * t) * index;
        double env = dexp(-t / 0.42) * std::min(1.0, t / 0.003);
        v[i] = (dsin(2 * kPi * 440 * t + mod) + 0.25 * dsin(2 * kPi * 880 * t) * dexp(-t / 0.2)) * env;
    }
    return oneShot("bell", v, 48);
}

}  // namespace composer
