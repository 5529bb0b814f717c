#include "host/media/resampler.h"

#include <cmath>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "host/media/exact_math.h"

namespace host {

namespace {

constexpr int kPhases = 1 << Resampler::kPhaseBits;
// The pass band ends a little below the lower of the two Nyquist rates; the
// window's transition takes up the rest.
constexpr double kPassBand = 0.9;
constexpr double kKaiserBeta = 7.5;
// The taps going up in rate, as the card always does: the loops are built
// for exactly this many.
constexpr int kUsualTaps = 2 * Resampler::kHalfTaps;

// The modified Bessel function of order zero, by its series.
double besselI0(double x) {
    double term = 1, sum = 1, q = x * x / 4;
    for (int k = 1; k < 60 && term > sum * 1e-17; ++k) {
        term *= q / (double(k) * double(k));
        sum += term;
    }
    return sum;
}

// One run of output frames, all of whose input is there.
struct Run {
    const int32_t* rows;  // the working rows: coefficients, distances' high parts, their low 16 bits
    int taps;
    uint64_t step;
    const int16_t* left;  // the history, from its first kept frame
    const int16_t* right;
    uint64_t at;  // the first tap of the next frame, in the history
    uint32_t frac;
    int16_t* out;
    size_t frames;
    Extremes* extremes;
};

// Frames go through in pieces: their sums first, then the cut to 16 bits.
constexpr size_t kPiece = 512;

// The coefficient between a row a and the next, w / 65536 of the way, is
// a + floor((b - a) * w / 65536); with b - a = high * 65536 + low, that is
// a + high * w + (low * w >> 16) exactly, and since the result lies between
// a and b it is the same taken modulo 2^32: 32-bit lanes, no 64-bit product.
// A coefficient times a sample takes 47 bits, a sum of fewer than 2^15 of
// them less than 62: the 64-bit sums are exact in any order, the same on
// every path, and what is left after the 30 bits of the coefficients go fits
// in 32.
[[gnu::always_inline]] inline int32_t coefficient(const int32_t* a, int taps, int j, uint32_t w) {
    return int32_t(uint32_t(a[j]) + uint32_t(a[taps + j]) * w + ((uint32_t(a[2 * taps + j]) * w) >> 16));
}

[[gnu::always_inline]] inline const int32_t* rowOf(const Run& r, uint32_t frac, int taps) {
    return r.rows + size_t(frac >> (32 - Resampler::kPhaseBits)) * size_t(3 * taps);
}

[[gnu::always_inline]] inline uint32_t within(uint32_t frac) { return (frac >> (16 - Resampler::kPhaseBits)) & 0xFFFF; }

[[gnu::always_inline]] inline int32_t rounded(int64_t sum) {
    constexpr int64_t half = int64_t(1) << (Resampler::kCoefficientBits - 1);
    return int32_t((sum + half) >> Resampler::kCoefficientBits);
}

// One output frame on; the position stays in locals while a piece goes
// through, where no store of a sum can reach it.
[[gnu::always_inline]] inline void advance(uint64_t step, uint64_t& at, uint32_t& frac) {
    uint64_t next = uint64_t(frac) + uint32_t(step);
    frac = uint32_t(next);
    at += (step >> 32) + (next >> 32);
}

// `frames` frames' sums, left and right, into `sums`: one tap at a time.
template <int kTaps>
[[gnu::always_inline]] inline void plainSums(Run& r, size_t frames, int32_t* sums) {
    const int taps = kTaps ? kTaps : r.taps;
    uint64_t at = r.at;
    uint32_t frac = r.frac;
    for (size_t n = 0; n < frames; ++n) {
        const int32_t* a = rowOf(r, frac, taps);
        const uint32_t w = within(frac);
        const int16_t* x = r.left + at;
        const int16_t* y = r.right + at;
        int64_t left = 0, right = 0;
        for (int j = 0; j < taps; ++j) {
            int64_t c = coefficient(a, taps, j, w);
            left += c * x[j];
            right += c * y[j];
        }
        sums[2 * n] = rounded(left);
        sums[2 * n + 1] = rounded(right);
        advance(r.step, at, frac);
    }
    r.at = at;
    r.frac = frac;
}

template <void (*sums)(Run&, size_t, int32_t*), void (*cutPiece)(const int32_t*, size_t, int16_t*, Extremes&)>
void mixRun(Run& r) {
    int32_t piece[2 * kPiece];
    for (size_t done = 0; done < r.frames;) {
        size_t n = std::min(kPiece, r.frames - done);
        sums(r, n, piece);
        cutPiece(piece, 2 * n, r.out + 2 * done, *r.extremes);
        done += n;
    }
}

// Interleaved 32-bit frames cut to 16 bits into one channel each, what passed
// the range counted as cutTo16Bits counts it.
[[gnu::always_inline]] inline void cutApartPlain(const int32_t* lr, size_t frames, int16_t* l, int16_t* r, Extremes& e) {
    int32_t highest = 0, lowest = 0;
    uint64_t clipped = 0;
    for (size_t i = 0; i < frames; ++i) {
        const int32_t a = lr[2 * i], b = lr[2 * i + 1];
        highest = std::max({highest, a, b});
        lowest = std::min({lowest, a, b});
        clipped += uint64_t(a > 32767 || a < -32768) + uint64_t(b > 32767 || b < -32768);
        l[i] = int16_t(std::clamp<int32_t>(a, -32768, 32767));
        r[i] = int16_t(std::clamp<int32_t>(b, -32768, 32767));
    }
    e.highest = std::max<int64_t>(e.highest, highest);
    e.lowest = std::min<int64_t>(e.lowest, lowest);
    e.clipped += clipped;
}

void portableCutApart(const int32_t* lr, size_t frames, int16_t* l, int16_t* r, Extremes& e) {
    cutApartPlain(lr, frames, l, r, e);
}

void portableSums(Run& r, size_t frames, int32_t* sums) {
    if (r.taps == kUsualTaps) plainSums<kUsualTaps>(r, frames, sums);
    else plainSums<0>(r, frames, sums);
}
void portableCut(const int32_t* sums, size_t count, int16_t* out, Extremes& e) { cutTo16Bits(sums, count, out, e); }

#if defined(__GNUC__) && defined(__x86_64__)
#define K2_RESAMPLER_AVX2 1

// The usual 24 taps eight at a time: the coefficients in 32-bit lanes, each
// product in a 64-bit lane (the even lanes, then the odd ones shifted down).
[[gnu::target("avx2")]] void avx2Sums(Run& r, size_t frames, int32_t* sums) {
    if (r.taps != kUsualTaps) {
        plainSums<0>(r, frames, sums);
        return;
    }
    uint64_t at = r.at;
    uint32_t frac = r.frac;
    for (size_t n = 0; n < frames; ++n) {
        const int32_t* a = rowOf(r, frac, kUsualTaps);
        const __m256i w = _mm256_set1_epi32(int32_t(within(frac)));
        const int16_t* x = r.left + at;
        const int16_t* y = r.right + at;
        __m256i left = _mm256_setzero_si256(), right = _mm256_setzero_si256();
        for (int k = 0; k < kUsualTaps; k += 8) {
            __m256i base = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
            __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + kUsualTaps + k));
            __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * kUsualTaps + k));
            // low * w >> 16 is the high half of a 16-bit product; the lanes'
            // upper halves are 0 * 0.
            __m256i c = _mm256_add_epi32(_mm256_add_epi32(base, _mm256_mullo_epi32(high, w)), _mm256_mulhi_epu16(low, w));
            __m256i cOdd = _mm256_srli_epi64(c, 32);
            __m256i xs = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)));
            __m256i ys = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k)));
            left = _mm256_add_epi64(left, _mm256_add_epi64(_mm256_mul_epi32(c, xs),
                                                           _mm256_mul_epi32(cOdd, _mm256_srli_epi64(xs, 32))));
            right = _mm256_add_epi64(right, _mm256_add_epi64(_mm256_mul_epi32(c, ys),
                                                             _mm256_mul_epi32(cOdd, _mm256_srli_epi64(ys, 32))));
        }
        // Four partial sums a side: pairs of them side by side, then the halves.
        __m256i both = _mm256_add_epi64(_mm256_unpacklo_epi64(left, right), _mm256_unpackhi_epi64(left, right));
        __m128i total = _mm_add_epi64(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
        sums[2 * n] = rounded(_mm_cvtsi128_si64(total));
        sums[2 * n + 1] = rounded(_mm_extract_epi64(total, 1));
        advance(r.step, at, frac);
    }
    r.at = at;
    r.frac = frac;
}
[[gnu::target("avx2")]] void avx2Cut(const int32_t* sums, size_t count, int16_t* out, Extremes& e) {
    cutTo16Bits(sums, count, out, e);
}

// Eight frames at a time: the pack saturates as the cut clamps, and two
// shuffles part the channels.
[[gnu::target("avx2")]] void avx2CutApart(const int32_t* lr, size_t frames, int16_t* l, int16_t* r, Extremes& e) {
    // Lanes' counts of cut samples stay far below 2^31 in a piece.
    constexpr size_t kCountPiece = size_t(1) << 24;
    const __m256i top = _mm256_set1_epi32(32767), bottom = _mm256_set1_epi32(-32768);
    // Within each half: the left samples' pairs first, then the right's.
    const __m256i apart = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,
                                           0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    // Then the halves' pairs in order: the left's four, the right's four.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t i = 0;
    while (frames - i >= 8) {
        const size_t end = i + std::min(kCountPiece, (frames - i) & ~size_t(7));
        __m256i highest = _mm256_setzero_si256(), lowest = _mm256_setzero_si256(), clipped = _mm256_setzero_si256();
        for (; i < end; i += 8) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lr + 2 * i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lr + 2 * i + 8));
            highest = _mm256_max_epi32(highest, _mm256_max_epi32(a, b));
            lowest = _mm256_min_epi32(lowest, _mm256_min_epi32(a, b));
            clipped = _mm256_sub_epi32(clipped, _mm256_or_si256(_mm256_cmpgt_epi32(a, top), _mm256_cmpgt_epi32(bottom, a)));
            clipped = _mm256_sub_epi32(clipped, _mm256_or_si256(_mm256_cmpgt_epi32(b, top), _mm256_cmpgt_epi32(bottom, b)));
            // L0 R0 L1 R1 L4 R4 L5 R5 | L2 R2 L3 R3 L6 R6 L7 R7
            const __m256i packed = _mm256_packs_epi32(a, b);
            const __m256i both = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, apart), order);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(l + i), _mm256_castsi256_si128(both));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), _mm256_extracti128_si256(both, 1));
        }
        alignas(32) int32_t h[8], w[8], c[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(h), highest);
        _mm256_store_si256(reinterpret_cast<__m256i*>(w), lowest);
        _mm256_store_si256(reinterpret_cast<__m256i*>(c), clipped);
        for (int k = 0; k < 8; ++k) {
            e.highest = std::max<int64_t>(e.highest, h[k]);
            e.lowest = std::min<int64_t>(e.lowest, w[k]);
            e.clipped += uint64_t(uint32_t(c[k]));
        }
    }
    cutApartPlain(lr + 2 * i, frames - i, l + i, r + i, e);
}

// The usual 24 taps sixteen and eight at a time, the products and their sums
// in doubles: a coefficient (32 bits) times a sample (16) takes at most 47
// bits and a sum of 24 of them at most 52, so every product and every partial
// sum is an integer a double holds exactly, in any order: the very integers
// of the 64-bit sums. The frames' input goes to doubles once, for a piece.
constexpr size_t kMaxSpan = kPiece + 2 * kUsualTaps;

// GCC 12 takes the AVX-512 intrinsics' own undefined pass-through operands
// for uninitialised values of this function's.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

[[gnu::target("avx512f,avx512bw,avx512dq,avx2,fma")]] void avx512Sums(Run& r, size_t frames, int32_t* sums) {
    if (r.taps != kUsualTaps || frames == 0) {
        plainSums<0>(r, frames, sums);
        return;
    }
    const uint64_t at0 = r.at;
    // The last frame's first tap, as advance() would reach it.
    const uint64_t total = uint64_t(r.frac) + uint64_t(frames - 1) * uint32_t(r.step);
    const uint64_t last = at0 + uint64_t(frames - 1) * (r.step >> 32) + (total >> 32);
    const size_t span = size_t(last - at0) + kUsualTaps;
    if (span > kMaxSpan) {
        plainSums<0>(r, frames, sums);
        return;
    }
    alignas(64) double xl[kMaxSpan], xr[kMaxSpan];
    {
        const int16_t* l = r.left + at0;
        const int16_t* rr = r.right + at0;
        size_t i = 0;
        for (; i + 8 <= span; i += 8) {
            _mm512_store_pd(xl + i, _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i)))));
            _mm512_store_pd(xr + i, _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rr + i)))));
        }
        for (; i < span; ++i) {
            xl[i] = l[i];
            xr[i] = rr[i];
        }
    }
    uint64_t at = at0;
    uint32_t frac = r.frac;
    for (size_t n = 0; n < frames; ++n) {
        const int32_t* a = rowOf(r, frac, kUsualTaps);
        const uint32_t w = within(frac);
        // Taps 0-15 in one vector, 16-23 in another; low * w >> 16 is the
        // high half of a 16-bit product, the lanes' upper halves 0 * 0.
        const __m512i w16 = _mm512_set1_epi32(int32_t(w));
        const __m512i c0 = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_loadu_si512(a), _mm512_mullo_epi32(_mm512_loadu_si512(a + kUsualTaps), w16)),
            _mm512_mulhi_epu16(_mm512_loadu_si512(a + 2 * kUsualTaps), w16));
        const __m256i w8 = _mm256_set1_epi32(int32_t(w));
        const __m256i c1 = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 16)),
                             _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + kUsualTaps + 16)), w8)),
            _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * kUsualTaps + 16)), w8));
        const __m512d d0 = _mm512_cvtepi32_pd(_mm512_castsi512_si256(c0));
        const __m512d d1 = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(c0, 1));
        const __m512d d2 = _mm512_cvtepi32_pd(c1);
        const double* x = xl + (at - at0);
        const double* y = xr + (at - at0);
        __m512d left = _mm512_mul_pd(d0, _mm512_loadu_pd(x));
        left = _mm512_fmadd_pd(d1, _mm512_loadu_pd(x + 8), left);
        left = _mm512_fmadd_pd(d2, _mm512_loadu_pd(x + 16), left);
        __m512d right = _mm512_mul_pd(d0, _mm512_loadu_pd(y));
        right = _mm512_fmadd_pd(d1, _mm512_loadu_pd(y + 8), right);
        right = _mm512_fmadd_pd(d2, _mm512_loadu_pd(y + 16), right);
        // Left and right side by side, then halves added: eight lanes to two.
        const __m512d pairs = _mm512_add_pd(_mm512_unpacklo_pd(left, right), _mm512_unpackhi_pd(left, right));
        const __m256d quads = _mm256_add_pd(_mm512_castpd512_pd256(pairs),
                                            _mm512_extractf64x4_pd(pairs, 1));
        const __m128d both = _mm_add_pd(_mm256_castpd256_pd128(quads), _mm256_extractf128_pd(quads, 1));
        sums[2 * n] = rounded(int64_t(_mm_cvtsd_f64(both)));
        sums[2 * n + 1] = rounded(int64_t(_mm_cvtsd_f64(_mm_unpackhi_pd(both, both))));
        advance(r.step, at, frac);
    }
    r.at = at;
    r.frac = frac;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

void cutMixTo16Bits(const int32_t* in, size_t count, int16_t* out, Extremes& e) {
#ifdef K2_RESAMPLER_AVX2
    static const bool avx2 = Resampler::available(Resampler::Path::Avx2);
    if (avx2) return avx2Cut(in, count, out, e);
#endif
    portableCut(in, count, out, e);
}

bool Resampler::available(Path path) {
    switch (path) {
        case Path::Portable:
            return true;
        case Path::Avx2:
#ifdef K2_RESAMPLER_AVX2
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
        case Path::Avx512:
#ifdef K2_RESAMPLER_AVX2
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                   __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512dq");
#else
            return false;
#endif
    }
    return false;
}

Resampler::Path Resampler::fastest() {
    for (Path p : {Path::Avx512, Path::Avx2})
        if (available(p)) return p;
    return Path::Portable;
}

Resampler::Resampler(int outputRate, Path path)
    : outputRate_(outputRate), path_(available(path) ? path : Path::Portable) {}

Resampler::Filter Resampler::filter(double rateHz, int outputRate) {
    Filter f;
    f.step = uint64_t(std::llround(rateHz / outputRate * 4294967296.0));
    // Going down in rate the filter has to cut lower, and so reaches further.
    double scale = std::min(1.0, double(outputRate) / rateHz);
    f.halfWidth = int(std::ceil(kHalfTaps / scale));
    double cutoff = 0.5 * scale * kPassBand;  // cycles per input sample
    const int taps = f.taps();
    const double i0Beta = besselI0(kKaiserBeta);
    f.rows.assign(size_t(kPhases + 1) * size_t(taps), 0);
    std::vector<double> row(static_cast<size_t>(taps));
    for (int q = 0; q <= kPhases; ++q) {
        double sum = 0;
        for (int j = 0; j < taps; ++j) {
            double t = double(j - f.halfWidth + 1) - double(q) / kPhases;
            double x = t / f.halfWidth;
            double window = x * x < 1 ? besselI0(kKaiserBeta * std::sqrt(1 - x * x)) / i0Beta : 0;
            double u = 2 * cutoff * t;
            double sinc = u == 0 ? 1 : exactmath::dsin(exactmath::kPi * u) / (exactmath::kPi * u);
            row[size_t(j)] = 2 * cutoff * sinc * window;
            sum += row[size_t(j)];
        }
        // Each row on its own passes a constant through unchanged.
        for (int j = 0; j < taps; ++j)
            f.rows[size_t(q) * size_t(taps) + size_t(j)] =
                int32_t(std::llround(row[size_t(j)] / sum * double(1 << kCoefficientBits)));
    }
    return f;
}

void Resampler::openSegment(double rateHz) {
    rate_ = rateHz;
    segmentFramesIn_ = 0;
    segmentOut_ = 0;
    Filter f = filter(rateHz, outputRate_);
    step_ = f.step;
    taps_ = f.taps();
    const size_t taps = size_t(taps_);
    rows_.assign(size_t(kPhases) * 3 * taps, 0);
    for (size_t q = 0; q < size_t(kPhases); ++q) {
        int32_t* out = &rows_[q * 3 * taps];
        for (size_t j = 0; j < taps; ++j) {
            int64_t a = f.rows[q * taps + j], distance = f.rows[(q + 1) * taps + j] - a;
            out[j] = int32_t(a);
            out[taps + j] = int32_t(distance >> 16);
            out[2 * taps + j] = int32_t(distance & 0xFFFF);
        }
    }
    // Before the segment's first frame the filter sees silence.
    left_.assign(size_t(f.halfWidth), 0);
    right_.assign(size_t(f.halfWidth), 0);
    historyStart_ = 0;
    // Output frame 0 sits at input frame 0: its taps start halfWidth - 1
    // frames before it.
    at_ = 1;
    frac_ = 0;
}

void Resampler::produce(std::vector<int16_t>& out, bool toEnd, uint64_t limit) {
    const uint64_t taps = uint64_t(taps_);
    for (;;) {
        const uint64_t have = historyStart_ + left_.size();
        uint64_t frames = 0;
        if (at_ + taps <= have) {
            // Frame m's first tap is at_ + (frac_ + m * step) / 2^32; it is made
            // once its last tap is in. (The whole frames ahead are bounded to
            // keep the product in 64 bits; the rest comes on the next pass.)
            uint64_t room = std::min<uint64_t>(have - taps - at_, uint64_t(1) << 24);
            frames = (((room + 1) << 32) - frac_ + step_ - 1) / step_;
        }
        if (toEnd) frames = std::min(frames, limit - segmentOut_);
        if (frames > 0) {
            size_t before = out.size();
            out.resize(before + size_t(frames) * 2);
            Run r{rows_.data(), taps_, step_, left_.data(), right_.data(), at_ - historyStart_, frac_,
                  &out[before], size_t(frames), &extremes_};
            auto mix = [this](Run& run) {
#ifdef K2_RESAMPLER_AVX2
                if (path_ == Path::Avx512) mixRun<avx512Sums, avx2Cut>(run);
                else if (path_ == Path::Avx2) mixRun<avx2Sums, avx2Cut>(run);
                else mixRun<portableSums, portableCut>(run);
#else
                mixRun<portableSums, portableCut>(run);
#endif
            };
            if (helper_ && helper_->threads() > 0 && frames >= kSplitFrames) {
                // Part k starts where frames * k / parts steps take the
                // first: the same sums advance() adds up one by one.
                const unsigned parts = helper_->threads() + 1;
                std::vector<Run> runs(parts, r);
                std::vector<Extremes> peaks(parts);
                for (unsigned k = 0; k < parts; ++k) {
                    const uint64_t from = frames * k / parts, to = frames * (k + 1) / parts;
                    Run& p = runs[k];
                    const uint64_t total = uint64_t(r.frac) + from * uint32_t(step_);
                    p.at = r.at + from * (step_ >> 32) + (total >> 32);
                    p.frac = uint32_t(total);
                    p.out = r.out + 2 * from;
                    p.frames = size_t(to - from);
                    p.extremes = &peaks[k];
                }
                helper_->all([&](unsigned k) { mix(runs[k]); });
                for (const Extremes& e : peaks) extremes_.add(e);
                r.at = runs[parts - 1].at;
                r.frac = runs[parts - 1].frac;
            } else {
                mix(r);
            }
            at_ = historyStart_ + r.at;
            frac_ = r.frac;
            segmentOut_ += frames;
            framesOut_ += frames;
            continue;
        }
        if (!toEnd || segmentOut_ >= limit) break;
        // Past the input: silence comes after it.
        left_.resize(left_.size() + size_t(taps), 0);
        right_.resize(right_.size() + size_t(taps), 0);
    }
    // What no later output needs any more goes.
    if (at_ > historyStart_ + 4096) {
        size_t drop = std::min(size_t(at_ - historyStart_), left_.size());
        left_.erase(left_.begin(), left_.begin() + std::ptrdiff_t(drop));
        right_.erase(right_.begin(), right_.begin() + std::ptrdiff_t(drop));
        historyStart_ += drop;
    }
}

void Resampler::closeSegment(std::vector<int16_t>& out) {
    if (rate_ <= 0) return;
    segmentStartSeconds_ = secondsIn();
    segmentFramesIn_ = 0;
    uint64_t due = uint64_t(std::llround(segmentStartSeconds_ * outputRate_));
    // The filter's tail rings out into silence, up to the frame that the
    // input's length gives; output already past it stays (it is out).
    if (due > framesOut_) produce(out, true, segmentOut_ + (due - framesOut_));
    rate_ = 0;
    left_.clear();
    right_.clear();
    rows_.clear();
}

void Resampler::put(const int16_t* lr, size_t frames, double rateHz) {
    if (frames == 0 || !(rateHz > 0)) return;
    if (rate_ > 0 && rateHz != rate_) closeSegment(ready_);
    if (rate_ <= 0) openSegment(rateHz);
    size_t before = left_.size();
    left_.resize(before + frames);
    right_.resize(before + frames);
    int16_t* l = &left_[before];
    int16_t* r = &right_[before];
    for (size_t i = 0; i < frames; ++i) {
        l[i] = lr[2 * i];
        r[i] = lr[2 * i + 1];
    }
    segmentFramesIn_ += frames;
}

bool Resampler::putMix(const int32_t* lr, size_t frames, double rateHz, Extremes& e) {
    if (frames == 0) return true;
    if (!(rateHz > 0) || rateHz != rate_) return false;
    const size_t before = left_.size();
    left_.resize(before + frames);
    right_.resize(before + frames);
    int16_t* l = &left_[before];
    int16_t* r = &right_[before];
    auto cut = [&](size_t from, size_t to, Extremes& into) {
#ifdef K2_RESAMPLER_AVX2
        if (path_ != Path::Portable) return avx2CutApart(lr + 2 * from, to - from, l + from, r + from, into);
#endif
        portableCutApart(lr + 2 * from, to - from, l + from, r + from, into);
    };
    Extremes got;
    if (helper_ && helper_->threads() > 0 && frames >= kSplitFrames) {
        const unsigned parts = helper_->threads() + 1;
        std::vector<Extremes> peaks(parts);
        helper_->all([&](unsigned k) { cut(frames * k / parts, frames * (k + 1) / parts, peaks[k]); });
        for (const Extremes& p : peaks) got.add(p);
    } else {
        cut(0, frames, got);
    }
    if (got.clipped > 0) {
        left_.resize(before);
        right_.resize(before);
        return false;
    }
    e.add(got);  // nothing cut
    segmentFramesIn_ += frames;
    return true;
}

size_t Resampler::take(std::vector<int16_t>& out) {
    size_t before = out.size();
    out.insert(out.end(), ready_.begin(), ready_.end());
    ready_.clear();
    if (rate_ > 0) produce(out, false, 0);
    return (out.size() - before) / 2;
}

size_t Resampler::finish(std::vector<int16_t>& out) {
    size_t before = out.size();
    take(out);
    closeSegment(out);
    return (out.size() - before) / 2;
}

}  // namespace host
