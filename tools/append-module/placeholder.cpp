// make-placeholder-module: writes the short module that the build appends to
// kestel2 until the project has its own. Six order-list entries of 16 rows, so
// that the scenes' waits for song positions 3 and 5 come round.
#include <cstdio>
#include <string>

#include "tests/support/mod_writer.h"

namespace {

using k2test::ModCell;
using k2test::ModFile;
using k2test::ModSample;

// Periods at finetune 0.
constexpr uint16_t C1 = 856, G1 = 570, Ab1 = 538, Bb1 = 480;
// An octave up halves the period: C1 is 856, C2 428 and C3 214.
constexpr uint16_t C2 = 428, Eb2 = 360, F2 = 320, G2 = 285, Bb2 = 240;
constexpr uint16_t C3 = 214, D3 = 190, Eb3 = 180;

// Joins `count` cycles of `period` bytes each. The shape must stay within -128 to 127, as its
// result is cast to a signed byte.
std::vector<int8_t> cycles(int period, int count, int (*shape)(int phase, int period)) {
    std::vector<int8_t> v;
    for (int i = 0; i < period * count; ++i) v.push_back(int8_t(shape(i % period, period)));
    return v;
}

// High for the first third of the cycle: with a period of 32, phases 0 to 9 give 80 and the other
// 22 give -80.
int pulse(int phase, int period) { return phase < period / 3 ? 80 : -80; }
// Rises from -100 to 100 over the first half and falls back over the second. With a period of 64,
// phase 0 gives -100, 16 gives 0, 32 gives 100 and 48 gives 0. Multiplying before dividing keeps
// the steps in whole numbers; a period below 2 would divide by zero.
int triangle(int phase, int period) {
    int half = period / 2;
    return phase < half ? -100 + 200 * phase / half : 100 - 200 * (phase - half) / half;
}

// A decaying noise burst; the generator is fixed so that every build writes the same bytes.
std::vector<int8_t> burst(int bytes, int decayBytes, unsigned seed, int tone) {
    std::vector<int8_t> v;
    unsigned x = seed;
    for (int i = 0; i < bytes; ++i) {
        // Unsigned arithmetic wraps around by definition, so the sequence is the same on every
        // platform. The noise is taken from bits 16 to 23 because the low bits of such a generator
        // repeat after few steps.
        x = x * 1103515245u + 12345u;
        int noise = int((x >> 16) & 0xFF) - 128;
        // `tone` is half a square wave's cycle in bytes: 40 flips the sign every 40 bytes, and 0
        // leaves plain noise.
        int body = tone ? ((i / tone) % 2 ? 100 : -100) : 0;
        // Falls in a straight line from 127 to 0 at `decayBytes`, which must not be 0. With 3000,
        // byte 1500 has level 63.
        int level = 127 * (decayBytes - std::min(i, decayBytes)) / decayBytes;
        // Noise and body together span -228 to 227, so halving them keeps the value within a
        // signed byte.
        v.push_back(int8_t((noise + body) / 2 * level / 127));
    }
    return v;
}

ModSample looped(std::vector<int8_t> data, uint8_t volume) {
    ModSample s;
    s.volume = volume;
    s.loopStart = 0;
    // A module counts loops in two-byte words, so 64 bytes give 32. The size has to be read before
    // the data is moved away below.
    s.loopLength = uint16_t(data.size() / 2);
    s.data = std::move(data);
    return s;
}

ModSample oneShot(std::vector<int8_t> data, uint8_t volume) {
    ModSample s;
    s.volume = volume;
    s.data = std::move(data);
    return s;
}

// The numbers must follow the order in which main() adds the samples, counted from 1. In a cell, 0
// means no sample.
enum Sample : uint8_t { kLead = 1, kBass, kKick, kHat };

// The kick falls on rows 0, 4, 8 and 12 of channel 0, the hat between them on rows 2, 6, 10 and 14
// of channel 3. Command C sets the hat's volume to 0x20, which is 32.
void drums(ModFile& m, int pattern) {
    for (int row = 0; row < 16; row += 4) m.set(pattern, row, 0, ModCell{kKick, C2, 0, 0});
    for (int row = 2; row < 16; row += 4) m.set(pattern, row, 3, ModCell{kHat, C3, 0xC, 0x20});
}

// One note every four rows, on channel 1. The cell three rows later has neither sample nor period,
// so the note sounds on while command A slides its volume down.
void bass(ModFile& m, int pattern, const uint16_t (&notes)[4]) {
    for (int i = 0; i < 4; ++i) {
        m.set(pattern, 4 * i, 1, ModCell{kBass, notes[i], 0, 0});
        m.set(pattern, 4 * i + 3, 1, ModCell{0, 0, 0xA, 0x04});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-placeholder-module OUT.mod\n");
        return 2;
    }
    ModFile m;
    m.songLength = 6;
    m.restart = 0;
    const uint8_t order[] = {0, 0, 1, 1, 2, 1};
    for (int i = 0; i < 6; ++i) m.orders[size_t(i)] = order[i];
    // Both loops are 64 bytes, but the lead fits two cycles into them and the bass one, so at the
    // same period the bass sounds an octave lower.
    m.samples.push_back(looped(cycles(32, 2, pulse), 36));
    m.samples.push_back(looped(cycles(64, 1, triangle), 48));
    m.samples.push_back(oneShot(burst(3000, 3000, 7, 40), 56));
    m.samples.push_back(oneShot(burst(600, 600, 99, 0), 30));

    // 0: drums and bass. 1: a lead over them. 2: the lead in arpeggios.
    const uint16_t groundBass[4] = {C1, C1, Ab1, Bb1};
    const uint16_t turnBass[4] = {Ab1, Bb1, C1, G1};
    for (int n = 0; n < 3; ++n) {
        drums(m, n);
        bass(m, n, n == 2 ? turnBass : groundBass);
        m.set(n, 15, 2, ModCell{0, 0, 0xD, 0x00});  // each entry lasts 16 rows
    }
    // One place every two rows. A 0 writes no cell, so the note before it rings on. The last place
    // is row 14, which keeps clear of the break on row 15 of the same channel.
    const uint16_t melody[8] = {C3, 0, Bb2, G2, Eb3, D3, C3, 0};
    for (int i = 0; i < 8; ++i)
        if (melody[i]) m.set(1, 2 * i, 2, ModCell{kLead, melody[i], 0x4, 0x34});
    m.set(1, 15, 2, ModCell{0, 0, 0xD, 0x00});
    const uint16_t chords[4] = {Eb2, F2, G2, C2};
    // Command 0 with a parameter is an arpeggio: 0x47 adds 4 and 7 semitones, a major chord, and
    // 0x37 adds 3 and 7, a minor one. The four are E flat major, F minor, G major and C minor.
    for (int i = 0; i < 4; ++i) m.set(2, 4 * i, 2, ModCell{kLead, chords[i], 0x0, uint8_t(i % 2 ? 0x37 : 0x47)});
    m.set(2, 15, 2, ModCell{0, 0, 0xD, 0x00});

    if (!k2test::writeFile(argv[1], m.bytes())) {
        std::fprintf(stderr, "make-placeholder-module: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
