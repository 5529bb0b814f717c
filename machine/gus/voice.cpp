#include "machine/gus/voice.h"

#include "machine/gus/datapath.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define K2_VOICE_AVX2 1
#endif

namespace machine::gf1 {

namespace {

using namespace datapath;

// The die's pan offsets, in steps of 16 volume units. Close to a linear
// amplitude law (gain (15 - k) / 15); the far side of a hard pan is cut off.
constexpr std::array<uint8_t, 15> kPanSteps = {0, 1, 3, 5, 7, 9, 11, 13, 15, 20, 24, 29, 37, 45, 63};

// Steps from `position` that reach no bound, up to `limit`: each of them is a
// plain add (or subtract) that the bound test lets pass, so the frames before
// them can be sampled in one stretch. Steps from beyond a bound are left to
// the engine. Most stretches end far from a bound: whether `limit` steps fit
// is a multiplication, and only a near bound needs the division.
inline size_t freeSteps(const Voice& v, uint32_t position, uint32_t increment, size_t limit) {
    uint32_t room;
    if (v.control & kBackward) {
        if (position < v.start) return 0;
        room = position - v.start;
    } else {
        if (position > v.end) return 0;
        room = v.end - position;
    }
    if (uint64_t(increment) * limit <= room) return limit;  // also every step of a voice that does not move
    return room / increment;
}

// Where no voice has written a block's frames yet, the first one stores its
// output instead of adding it to zeros: the block need not be cleared first.
template <bool Store>
inline void put(int32_t& acc, int32_t value) {
    if constexpr (Store) acc = value;
    else acc += value;
}

#ifdef K2_VOICE_AVX2
// The 8-bit stretch eight frames at a time, to the same integers: each lane
// fetches the four bytes from its sample's address at once (the sample and
// the next), and the blend and the mix are the scalar code's own operations
// in 32-bit lanes. Where a lane's next byte would wrap round the memory (or
// its four bytes pass the end), those eight frames go the scalar way.
// Returns the frames done; the rest are the caller's.
template <bool Store>
[[gnu::target("avx2")]] size_t mixBytesAvx2(const SampleMemory& m, uint32_t position, int32_t step, size_t count,
                                              SideGain left, SideGain right, int32_t* __restrict accLeft,
                                              int32_t* __restrict accRight) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i stepV = _mm256_set1_epi32(step);
    __m256i p = _mm256_add_epi32(_mm256_set1_epi32(int32_t(position)), _mm256_mullo_epi32(lanes, stepV));
    const __m256i eightSteps = _mm256_set1_epi32(int32_t(uint32_t(step) * 8u));
    const __m256i mask = _mm256_set1_epi32(int32_t(m.mask));
    // The last address from which four bytes and the next lie inside the mask.
    const __m256i lastSafe = _mm256_set1_epi32(int32_t(m.mask - 3));
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i full = _mm256_set1_epi32(256);
    const __m256i ml = _mm256_set1_epi32(left.multiplier), mr = _mm256_set1_epi32(right.multiplier);
    const __m128i sl = _mm_cvtsi32_si128(left.shift), sr = _mm_cvtsi32_si128(right.shift);
    const int* base = reinterpret_cast<const int*>(m.bytes);
    size_t i = 0;
    const __m256i fourteen = _mm256_set1_epi32(14);
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 8 <= count; i += 8) {
        __m256i a = _mm256_and_si256(_mm256_srli_epi32(p, 9), mask);
        __m256i s0, s1;
        // Most notes move less than two bytes a frame: the eight frames' bytes
        // then lie within sixteen, taken in one load and picked by a shuffle.
        uint32_t first = uint32_t(_mm256_cvtsi256_si32(a)), last = uint32_t(_mm256_extract_epi32(a, 7));
        uint32_t low = std::min(first, last);
        __m256i d = _mm256_sub_epi32(a, _mm256_set1_epi32(int32_t(low)));
        if (low + 15 <= m.mask && _mm256_testc_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(d, fourteen), fourteen),
                                                     _mm256_set1_epi32(-1))) {
            __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.bytes + low));
            __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(d), _mm256_extracti128_si256(d, 1));
            __m128i picks = _mm_packus_epi16(words, words);
            s0 = _mm256_cvtepi8_epi32(_mm_shuffle_epi8(window, picks));
            s1 = _mm256_cvtepi8_epi32(_mm_shuffle_epi8(window, _mm_add_epi8(picks, one)));
        } else {
            if (!_mm256_testz_si256(_mm256_cmpgt_epi32(a, lastSafe), _mm256_set1_epi32(-1))) break;
            __m256i bytes = _mm256_i32gather_epi32(base, a, 1);
            s0 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 24), 24);
            s1 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 16), 24);
        }
        __m256i f = _mm256_and_si256(_mm256_srli_epi32(p, 1), byteMask);
        __m256i s = _mm256_add_epi32(_mm256_mullo_epi32(s0, _mm256_sub_epi32(full, f)), _mm256_mullo_epi32(s1, f));
        s = _mm256_srai_epi32(_mm256_slli_epi32(s, 16), 16);  // as int16_t
        __m256i l = _mm256_sra_epi32(_mm256_mullo_epi32(s, ml), sl);
        __m256i r = _mm256_sra_epi32(_mm256_mullo_epi32(s, mr), sr);
        if constexpr (!Store) {
            l = _mm256_add_epi32(l, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(accLeft + i)));
            r = _mm256_add_epi32(r, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(accRight + i)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(accLeft + i), l);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(accRight + i), r);
        p = _mm256_add_epi32(p, eightSteps);
    }
    return i;
}

// The same sixteen frames at a time, the bytes of the usual notes picked from
// one 64-byte load, and the last fewer than sixteen in as many lanes.
#if !defined(__clang__)
// GCC 12 takes the AVX-512 intrinsics' own undefined pass-through operands
// for uninitialised values of this function's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct SixteenLanes {
    __m512i mask, lastSafe, byteMask, full, ml, mr, sixtyTwo;
    __m128i sl, sr, one;
    const uint8_t* bytes;
    uint32_t memoryMask;
};

// The frames of the lanes in `k` from positions `p`, whose sample addresses
// are `a`, the lowest of them `low`; the other lanes neither load nor store.
// False, with nothing made, where a lane would read past the last bytes that
// a gather may read whole.
template <bool Store>
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vl,avx2"), gnu::always_inline]] inline bool mixLanes(
    const SixteenLanes& c, __m512i p, __m512i a, uint32_t low, __mmask16 k, int32_t* __restrict accLeft,
    int32_t* __restrict accRight) {
    __m512i s0, s1;
    __m512i d = _mm512_sub_epi32(a, _mm512_set1_epi32(int32_t(low)));
    if (low + 63 <= c.memoryMask && _mm512_mask_cmpgt_epu32_mask(k, d, c.sixtyTwo) == 0) {
        __m512i window = _mm512_loadu_si512(c.bytes + low);
        // A lane outside `k` picks some byte of the window too: one no store keeps.
        __m128i picks = _mm512_cvtepi32_epi8(d);
        s0 = _mm512_cvtepi8_epi32(_mm512_castsi512_si128(_mm512_permutexvar_epi8(_mm512_castsi128_si512(picks), window)));
        s1 = _mm512_cvtepi8_epi32(_mm512_castsi512_si128(
            _mm512_permutexvar_epi8(_mm512_castsi128_si512(_mm_add_epi8(picks, c.one)), window)));
    } else {
        if (_mm512_mask_cmpgt_epu32_mask(k, a, c.lastSafe) != 0) return false;
        __m512i bytes = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), k, a, c.bytes, 1);
        s0 = _mm512_srai_epi32(_mm512_slli_epi32(bytes, 24), 24);
        s1 = _mm512_srai_epi32(_mm512_slli_epi32(bytes, 16), 24);
    }
    __m512i f = _mm512_and_si512(_mm512_srli_epi32(p, 1), c.byteMask);
    __m512i s = _mm512_add_epi32(_mm512_mullo_epi32(s0, _mm512_sub_epi32(c.full, f)), _mm512_mullo_epi32(s1, f));
    s = _mm512_srai_epi32(_mm512_slli_epi32(s, 16), 16);  // as int16_t
    __m512i l = _mm512_sra_epi32(_mm512_mullo_epi32(s, c.ml), c.sl);
    __m512i r = _mm512_sra_epi32(_mm512_mullo_epi32(s, c.mr), c.sr);
    if constexpr (!Store) {
        l = _mm512_add_epi32(l, _mm512_maskz_loadu_epi32(k, accLeft));
        r = _mm512_add_epi32(r, _mm512_maskz_loadu_epi32(k, accRight));
    }
    _mm512_mask_storeu_epi32(accLeft, k, l);
    _mm512_mask_storeu_epi32(accRight, k, r);
    return true;
}

template <bool Store>
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx512vl,avx2")]] size_t mixBytesAvx512(
    const SampleMemory& m, uint32_t position, int32_t step, size_t count, SideGain left, SideGain right,
    int32_t* __restrict accLeft, int32_t* __restrict accRight) {
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i stepV = _mm512_set1_epi32(step);
    __m512i p = _mm512_add_epi32(_mm512_set1_epi32(int32_t(position)), _mm512_mullo_epi32(lanes, stepV));
    const __m512i sixteenSteps = _mm512_set1_epi32(int32_t(uint32_t(step) * 16u));
    const SixteenLanes c{_mm512_set1_epi32(int32_t(m.mask)),
                         _mm512_set1_epi32(int32_t(m.mask - 3)),
                         _mm512_set1_epi32(0xFF),
                         _mm512_set1_epi32(256),
                         _mm512_set1_epi32(left.multiplier),
                         _mm512_set1_epi32(right.multiplier),
                         _mm512_set1_epi32(62),
                         _mm_cvtsi32_si128(left.shift),
                         _mm_cvtsi32_si128(right.shift),
                         _mm_set1_epi8(1),
                         m.bytes,
                         m.mask};
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m512i a = _mm512_and_si512(_mm512_srli_epi32(p, 9), c.mask);
        // The lanes' addresses rise or fall together: the lowest is at one end
        // (where they wrap round the memory, the window test sends them to the gather).
        uint32_t first = uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(a)));
        uint32_t last = uint32_t(_mm_extract_epi32(_mm512_extracti32x4_epi32(a, 3), 3));
        if (!mixLanes<Store>(c, p, a, std::min(first, last), 0xFFFF, accLeft + i, accRight + i)) return i;
        p = _mm512_add_epi32(p, sixteenSteps);
    }
    // The last frames, fewer than sixteen, in as many lanes.
    if (i < count && count - i < 16) {
        const __mmask16 k = __mmask16((1u << (count - i)) - 1);
        __m512i a = _mm512_and_si512(_mm512_srli_epi32(p, 9), c.mask);
        if (mixLanes<Store>(c, p, a, _mm512_mask_reduce_min_epu32(k, a), k, accLeft + i, accRight + i)) i = count;
    }
    return i;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
const bool kHaveAvx512 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                         __builtin_cpu_supports("avx512vl");
#endif

std::atomic<Vectors> gWidest{Vectors::Avx512};

// `count` frames of a moving voice whose positions run evenly from `position`
// without a bound or a ramp step between them. The samples are fetched first;
// the blend and the mix then run over whole arrays, which the compiler turns
// into vector code.
template <bool Wide, bool Store>
void mixStretch(const SampleMemory& m, uint32_t position, int32_t step, size_t count, SideGain left, SideGain right,
                int32_t* __restrict accLeft, int32_t* __restrict accRight) {
    const int32_t ml = left.multiplier, sl = left.shift, mr = right.multiplier, sr = right.shift;
    if constexpr (Wide) {
        int32_t s0[kMaxBlock], s1[kMaxBlock], f[kMaxBlock];
        for (size_t i = 0; i < count; ++i) {
            uint32_t p = position + uint32_t(int32_t(i) * step);
            uint32_t a = p >> 9;
            s0[i] = sampleAt<true>(m, a);
            s1[i] = sampleAt<true>(m, (a + 1) & 0xFFFFF);
            f[i] = int32_t((p >> 1) & 0xFF);
        }
        for (size_t i = 0; i < count; ++i) {
            int32_t s = ((s0[i] * (256 - f[i])) >> 8) + ((s1[i] * f[i]) >> 8);
            put<Store>(accLeft[i], (s * ml) >> sl);
            put<Store>(accRight[i], (s * mr) >> sr);
        }
    } else {
#ifdef K2_VOICE_AVX2
        const Vectors widest = gWidest.load(std::memory_order_relaxed);
        // Each vector loop sets its constants up first: only where it has
        // frames to make (the 16-lane one makes the last few in part of its lanes).
        if (kHaveAvx512 && widest >= Vectors::Avx512 && count > 0) {
            size_t done = mixBytesAvx512<Store>(m, position, step, count, left, right, accLeft, accRight);
            position += uint32_t(int32_t(done) * step);
            accLeft += done;
            accRight += done;
            count -= done;
        }
        if (kHaveAvx2 && widest >= Vectors::Avx2 && count >= 8) {
            size_t done = mixBytesAvx2<Store>(m, position, step, count, left, right, accLeft, accRight);
            position += uint32_t(int32_t(done) * step);
            accLeft += done;
            accRight += done;
            count -= done;
        }
#endif
        // The bytes themselves: a byte sample is the byte times 256, so the
        // blend's shifts by 8 lose nothing, and the blend, a mean of two such
        // samples, fits in 16 bits.
        int16_t s0[kMaxBlock], s1[kMaxBlock], f[kMaxBlock];
        for (size_t i = 0; i < count; ++i) {
            uint32_t p = position + uint32_t(int32_t(i) * step);
            uint32_t a = p >> 9;
            s0[i] = int8_t(m.bytes[a & m.mask]);
            s1[i] = int8_t(m.bytes[(a + 1) & 0xFFFFF & m.mask]);
            f[i] = int16_t((p >> 1) & 0xFF);
        }
        for (size_t i = 0; i < count; ++i) {
            int32_t s = int16_t(s0[i] * (256 - f[i]) + s1[i] * f[i]);
            put<Store>(accLeft[i], (s * ml) >> sl);
            put<Store>(accRight[i], (s * mr) >> sr);
        }
    }
}

// The same output on every one of `count` frames.
template <bool Store>
inline void mixSteady(int32_t l, int32_t r, size_t count, int32_t* __restrict accLeft, int32_t* __restrict accRight) {
    for (size_t i = 0; i < count; ++i) {
        put<Store>(accLeft[i], l);
        put<Store>(accRight[i], r);
    }
}

// Frame by frame the datapath samples under the position, steps the address
// engine, then (on its frames) steps the ramp. Between the frames where
// anything but the position's even advance happens, the frames are rendered
// together: a moving voice in one stretch, a halted one, whose sample never
// changes, as one constant.
template <bool Wide, bool Store>
void render(Voice& v, unsigned number, const SampleMemory& m, uint32_t frame0, size_t frames, Accumulators& out) {
    const unsigned panK = v.pan & 0x0F;
    SideGain left = sideGain(v.volume, panK), right = sideGain(v.volume, 15 - panK);
    const uint32_t increment = uint32_t(v.frequency) >> 1;
    uint32_t position = v.position;
    // A halted voice makes the bound test only when its interrupt is enabled,
    // and then for the rest of the block, as the engine keeps its clock.
    const bool bounded = v.running() || (v.control & kIrqEnable);

    // Slow ramps step once every 8, 64 or 512 frames, on the frame whose low
    // counter bits match the inverted voice number, so that voices at the same
    // rate do not all step together.
    const unsigned k = v.rampRate >> 6;
    const uint32_t stepMask = (1u << (3 * k)) - 1;
    const uint32_t phase = ~uint32_t(number) & stepMask;

    for (size_t i = 0; i < frames;) {
        int32_t* accLeft = out.left + i;
        int32_t* accRight = out.right + i;
        size_t run = std::min(frames - i, kMaxBlock);
        bool rampStepsAfter = false;  // the run's last frame is one of the ramp's
        if (v.ramping()) {
            size_t toStep = ((phase - (frame0 + uint32_t(i))) & stepMask) + 1;
            if (toStep <= run) {
                run = toStep;
                rampStepsAfter = true;
            }
        }
        if (v.running()) {
            size_t free = freeSteps(v, position, increment, run);
            if (free < run) {
                run = free;
                rampStepsAfter = false;
            }
            if (run == 0) {
                // The next step may reach a bound: one frame as the engine makes it.
                int32_t s = interpolated<Wide>(m, position);
                put<Store>(*accLeft, (s * left.multiplier) >> left.shift);
                put<Store>(*accRight, (s * right.multiplier) >> right.shift);
                out.fresh = false;
                position = stepPosition(v, position, increment, true);
                if (v.ramping() && ((frame0 + uint32_t(i)) & stepMask) == phase && stepVolume(v)) {
                    left = sideGain(v.volume, panK);
                    right = sideGain(v.volume, 15 - panK);
                }
                ++i;
                continue;
            }
            const bool backward = v.control & kBackward;
            out.fresh = false;
            mixStretch<Wide, Store>(m, position, backward ? -int32_t(increment) : int32_t(increment), run, left, right, accLeft,
                             accRight);
            position = (backward ? position - uint32_t(run) * increment : position + uint32_t(run) * increment) &
                       kPositionMask;
        } else {
            // Halted: the bound test, if it is made, finds the same every frame,
            // and what the voice sounds changes only with its volume.
            if (bounded) stepPosition(v, position, increment, false);
            int32_t s = interpolated<Wide>(m, position);
            int32_t l = (s * left.multiplier) >> left.shift, r = (s * right.multiplier) >> right.shift;
            if (run == frames) {
                out.steady[0] += l;
                out.steady[1] += r;
            } else {
                out.fresh = false;
                mixSteady<Store>(l, r, run, accLeft, accRight);
            }
        }
        i += run;
        if (rampStepsAfter && stepVolume(v)) {
            left = sideGain(v.volume, panK);
            right = sideGain(v.volume, 15 - panK);
        }
    }
    v.position = position;
}

}  // namespace

double volumeGain(uint16_t volume12) {
    unsigned e = (volume12 >> 8) & 0x0F, m = volume12 & 0xFF;
    return (256.0 + m) / 512.0 * std::ldexp(1.0, int(e) - 15);
}

void limitVectors(Vectors widest) { gWidest.store(widest, std::memory_order_relaxed); }

uint16_t panAttenuation(unsigned k) { return k < kPanSteps.size() ? uint16_t(kPanSteps[k] * 16) : 0x0FFF; }

void renderVoice(Voice& voice, unsigned number, const SampleMemory& memory, uint32_t frame0, size_t frames,
                 Accumulators& accumulators) {
    const bool wide = voice.control & kSixteenBit;
    if (accumulators.fresh) {
        if (wide) render<true, true>(voice, number, memory, frame0, frames, accumulators);
        else render<false, true>(voice, number, memory, frame0, frames, accumulators);
    } else {
        if (wide) render<true, false>(voice, number, memory, frame0, frames, accumulators);
        else render<false, false>(voice, number, memory, frame0, frames, accumulators);
    }
}

}  // namespace machine::gf1
