// The card's changing output rate to one fixed rate: lengths stay exact over
// rate changes, and pitch survives rates that are not whole numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include "host/media/resampler.h"

namespace {

std::vector<int16_t> sine(double hz, double rate, size_t frames, double amplitude = 12000) {
    std::vector<int16_t> s;
    for (size_t i = 0; i < frames; ++i) {
        auto v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
        s.push_back(v);
        s.push_back(v);
    }
    return s;
}

}  // namespace

TEST(Resampler, OutputLengthMatchesTheInputAcrossRateChanges) {
    struct Piece {
        double rate;
        size_t frames;
    };
    struct Case {
        std::vector<Piece> pieces;
        uint64_t expected;  // at 48000 Hz
    };
    // The PC's silence before the card, then the card with 14, 28, 32, 17 voices.
    const Case kCases[] = {
        {{{44100, 44100}}, 48000},
        {{{44100, 22050}, {617400.0 / 14, 44100}}, 72000},
        {{{617400.0 / 28, 22050}, {617400.0 / 32, 19293 * 2}}, 48000 + 95996},
        {{{617400.0 / 17, 36317}, {44100, 441}, {617400.0 / 17, 36318}}, 96480},
    };
    for (const Case& c : kCases) {
        host::Resampler r(48000);
        std::vector<int16_t> out;
        double seconds = 0;
        for (const Piece& p : c.pieces) {
            auto in = sine(440, p.rate, p.frames);
            // In pieces as small as the card's own, as the machine delivers them.
            for (size_t at = 0; at < p.frames; at += 333) {
                r.put(in.data() + at * 2, std::min<size_t>(333, p.frames - at), p.rate);
                r.take(out);
            }
            seconds += double(p.frames) / p.rate;
        }
        r.finish(out);
        EXPECT_EQ(out.size() / 2, uint64_t(std::llround(seconds * 48000)));
        EXPECT_NEAR(double(out.size() / 2), double(c.expected), 1.0);
        EXPECT_EQ(r.framesOut(), out.size() / 2);
    }
}

TEST(Resampler, KeepsThePitchAtAFractionalRate) {
    // 617400 / 17 Hz is not a whole number; a rounded rate would shift every
    // note. Count the zero crossings of a 1 kHz tone over two seconds.
    const double rate = 617400.0 / 17;
    const size_t frames = size_t(2 * rate);
    auto in = sine(1000, rate, frames);
    host::Resampler r(48000);
    std::vector<int16_t> out;
    r.put(in.data(), frames, rate);
    r.finish(out);
    int crossings = 0;
    // Skip the edges, where the filter starts and ends.
    for (size_t i = 4800; i + 1 < out.size() / 2 - 4800; ++i)
        crossings += (out[i * 2] < 0) != (out[(i + 1) * 2] < 0);
    double seconds = double(out.size() / 2 - 9600 - 1) / 48000;
    EXPECT_NEAR(crossings / 2.0 / seconds, 1000.0, 1.0);
    // And its level is kept.
    int16_t peak = 0;
    for (size_t i = 4800; i < out.size() / 2 - 4800; ++i) peak = std::max<int16_t>(peak, out[i * 2]);
    EXPECT_NEAR(peak, 12000, 400);
}

TEST(Resampler, GivesTheSameBytesHoweverTheInputIsCut) {
    // The page and the native run hand the sound over in different pieces;
    // the capture must not show it.
    const double rate = 617400.0 / 20;
    auto in = sine(3000, rate, 40000);
    auto run = [&](size_t piece) {
        host::Resampler r(48000);
        std::vector<int16_t> out;
        for (size_t at = 0; at < 40000; at += piece) {
            r.put(in.data() + at * 2, std::min(piece, 40000 - at), rate);
            if (piece % 2) r.take(out);
        }
        r.put(in.data(), 5000, 44100);  // a rate change closes the first part
        r.finish(out);
        return out;
    };
    auto whole = run(40000);
    EXPECT_EQ(run(1), whole);
    EXPECT_EQ(run(333), whole);
    EXPECT_EQ(run(4096), whole);
}

// Helpers on threads of their own, which count the stretches they shared.
class ThreadHelper final : public host::Resampler::Helper {
public:
    explicit ThreadHelper(unsigned threads) : threads_(threads) {}
    unsigned threads() const override { return threads_; }
    void all(const std::function<void(unsigned)>& part) override {
        std::vector<std::thread> others;
        for (unsigned k = 1; k <= threads_; ++k) others.emplace_back(part, k);
        part(0);
        for (std::thread& t : others) t.join();
        ++shared;
    }
    int shared = 0;

private:
    unsigned threads_;
};

TEST(Resampler, HelperThreadsMakeTheSameBytesAndPeaks) {
    // Long stretches, made in parts at once, on every path and at the
    // card's rates up and down, with a rate change between, and loud enough
    // that the cut counts samples.
    const double rates[] = {617400.0 / 14, 617400.0 / 20, 617400.0 / 32};
    std::vector<host::Resampler::Path> paths;
    for (auto p : {host::Resampler::Path::Portable, host::Resampler::Path::Avx2, host::Resampler::Path::Avx512})
        if (host::Resampler::available(p)) paths.push_back(p);
    for (int outputRate : {48000, 22050})
        for (host::Resampler::Path path : paths) {
            auto run = [&](host::Resampler::Helper* helper) {
                host::Resampler r(outputRate, path);
                r.setHelper(helper);
                std::vector<int16_t> out;
                for (double rate : rates) {
                    auto in = sine(997, rate, 90000, 32767);
                    for (size_t at = 0; at < 90000; at += 30000) {
                        r.put(in.data() + at * 2, 30000, rate);
                        r.take(out);
                    }
                }
                r.finish(out);
                return std::make_pair(out, r.extremes());
            };
            auto [alone, alonePeaks] = run(nullptr);
            EXPECT_GT(alonePeaks.clipped, 0u) << "the sound is cut in places";
            // Two, three and four parts: the last one's end is where the next
            // stretch starts, so a part put in the wrong place shows at once.
            for (unsigned threads : {1u, 2u, 3u}) {
                ThreadHelper helper(threads);
                auto [helped, helpedPeaks] = run(&helper);
                EXPECT_GT(helper.shared, 6) << "the helpers took part";
                EXPECT_EQ(helped, alone) << outputRate << " Hz, " << threads + 1 << " parts";
                EXPECT_EQ(helpedPeaks.highest, alonePeaks.highest);
                EXPECT_EQ(helpedPeaks.lowest, alonePeaks.lowest);
                EXPECT_EQ(helpedPeaks.clipped, alonePeaks.clipped);
            }
        }
}

TEST(Resampler, TakesTheCardsMixAsItsCutWhereNothingIsCut) {
    // The card's 32-bit mix: within 16 bits for a long stretch, then one
    // sample past them. putMix takes what cutMixTo16Bits and put take, and
    // refuses a stretch the cut changes, or at another rate, whole.
    const double rate = 617400.0 / 14, other = 617400.0 / 20;
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> sample(-32768, 32767);
    std::vector<int32_t> mix(2 * 60000);
    for (int32_t& v : mix) v = sample(random);
    std::vector<int32_t> loud = mix;
    loud[2 * 45678 + 1] = 32768;
    std::vector<host::Resampler::Path> paths;
    for (auto p : {host::Resampler::Path::Portable, host::Resampler::Path::Avx2, host::Resampler::Path::Avx512})
        if (host::Resampler::available(p)) paths.push_back(p);
    for (host::Resampler::Path path : paths)
        for (unsigned threads : {0u, 3u}) {
            SCOPED_TRACE(testing::Message() << "path " << int(path) << ", " << threads << " helpers");
            ThreadHelper helper(threads);
            // The usual way: cut, then put.
            host::Resampler usual(48000, path);
            host::Extremes usualCut;
            std::vector<int16_t> cut(mix.size()), usualOut;
            host::cutMixTo16Bits(mix.data(), mix.size(), cut.data(), usualCut);
            usual.put(cut.data(), 100, rate);
            usual.put(cut.data() + 200, 59900, rate);
            usual.finish(usualOut);

            host::Resampler r(48000, path);
            r.setHelper(threads ? &helper : nullptr);
            host::Extremes e;
            EXPECT_FALSE(r.putMix(mix.data(), 100, rate, e)) << "no rate is open yet";
            r.put(cut.data(), 100, rate);
            EXPECT_FALSE(r.putMix(loud.data() + 200, 59900, rate, e)) << "a sample is cut";
            EXPECT_FALSE(r.putMix(mix.data() + 200, 59900, other, e)) << "another rate";
            EXPECT_EQ(e.highest, 0);
            EXPECT_EQ(e.lowest, 0);
            const int before = helper.shared;
            ASSERT_TRUE(r.putMix(mix.data() + 200, 59900, rate, e));
            if (threads) {
                EXPECT_EQ(helper.shared, before + 1) << "the helpers took parts of the cut";
            }
            std::vector<int16_t> out;
            r.finish(out);
            EXPECT_TRUE(out == usualOut);
            EXPECT_EQ(r.framesOut(), usual.framesOut());
            host::Extremes whole;
            host::cutMixTo16Bits(mix.data() + 200, 2 * 59900, cut.data(), whole);
            EXPECT_EQ(e.highest, whole.highest);
            EXPECT_EQ(e.lowest, whole.lowest);
            EXPECT_EQ(e.clipped, 0u);
        }
}

TEST(Resampler, KeepsTheImagesOfAHighToneFarDown) {
    // Going up from the card's rate, a tone at f leaves an image at rate - f;
    // the filter has to keep it well under the tone itself.
    const double rate = 617400.0 / 20;
    struct Case {
        double hz;
        double minRejectionDb;
        double minLevel;  // of the tone itself, against its input
    };
    // 12.5 kHz is already in the filter's slope, a decibel down.
    for (const Case& c : {Case{5000, 70, 0.98}, Case{10000, 60, 0.98}, Case{12500, 40, 0.85}}) {
        auto in = sine(c.hz, rate, size_t(rate));
        host::Resampler r(48000);
        std::vector<int16_t> out;
        r.put(in.data(), in.size() / 2, rate);
        r.finish(out);
        auto level = [&](double hz) {
            double re = 0, im = 0;
            for (size_t i = 4800; i < out.size() / 2 - 4800; ++i) {
                re += out[i * 2] * std::cos(2 * M_PI * hz * double(i) / 48000);
                im += out[i * 2] * std::sin(2 * M_PI * hz * double(i) / 48000);
            }
            return std::hypot(re, im);
        };
        double tone = level(c.hz), image = level(rate - c.hz);
        EXPECT_GT(20 * std::log10(tone / image), c.minRejectionDb) << c.hz << " Hz";
        double gain = tone / (12000.0 * double(out.size() / 2 - 9600) / 2);
        EXPECT_GT(gain, c.minLevel) << c.hz << " Hz";
        EXPECT_LT(gain, 1.02) << c.hz << " Hz";
    }
}

TEST(Resampler, PutsASoundAtTheMomentItWasMade) {
    // A click 0.1 s into the card's second stretch (after 0.05 s of the
    // PC's silence) comes out 0.15 s in: no delay against the pictures.
    const double rate = 617400.0 / 20;
    host::Resampler r(48000);
    std::vector<int16_t> silence(2205 * 2, 0), card(size_t(rate * 0.2) * 2, 0);
    card[size_t(std::lround(rate * 0.1)) * 2] = 20000;
    std::vector<int16_t> out;
    r.put(silence.data(), 2205, 44100);
    r.put(card.data(), card.size() / 2, rate);
    r.finish(out);
    size_t peak = 0;
    for (size_t i = 0; i < out.size() / 2; ++i)
        if (std::abs(out[i * 2]) > std::abs(out[peak * 2])) peak = i;
    EXPECT_NEAR(double(peak), 0.15 * 48000, 1.0);
}

namespace {

// The resampler's arithmetic in its plainest form, from the same filter
// table: one frame at a time, each coefficient interpolated and multiplied
// in 64 bits as it is needed, the history one interleaved vector.
class Reference {
public:
    explicit Reference(int outputRate) : outputRate_(outputRate) {}

    void put(const int16_t* lr, size_t frames, double rate) {
        if (rate_ > 0 && rate != rate_) close();
        if (rate_ <= 0) open(rate);
        history_.insert(history_.end(), lr, lr + frames * 2);
        framesIn_ += frames;
    }
    void take(std::vector<int16_t>& out) {
        out.insert(out.end(), ready_.begin(), ready_.end());
        ready_.clear();
        if (rate_ > 0) produce(out, false, 0);
    }
    void finish(std::vector<int16_t>& out) {
        take(out);
        if (rate_ > 0) close(&out);
    }

    host::Extremes extremes;
    uint64_t framesOut = 0;

private:
    void open(double rate) {
        rate_ = rate;
        filter_ = host::Resampler::filter(rate, outputRate_);
        history_.assign(size_t(filter_.halfWidth) * 2, 0);
        framesIn_ = 0;
        segmentOut_ = 0;
    }
    void close(std::vector<int16_t>* out = nullptr) {
        start_ += double(framesIn_) / rate_;
        uint64_t due = uint64_t(std::llround(start_ * outputRate_));
        if (due > framesOut) produce(out ? *out : ready_, true, segmentOut_ + (due - framesOut));
        rate_ = 0;
    }
    void produce(std::vector<int16_t>& out, bool toEnd, uint64_t limit) {
        const int taps = filter_.taps();
        while (!toEnd || segmentOut_ < limit) {
            uint64_t p = segmentOut_ * filter_.step;
            uint64_t i = p >> 32;
            if (i + uint64_t(taps) >= history_.size() / 2) {
                if (!toEnd) break;
                history_.resize(history_.size() + size_t(taps) * 2, 0);
                continue;
            }
            uint32_t frac = uint32_t(p);
            uint32_t q = frac >> (32 - host::Resampler::kPhaseBits);
            int64_t within = int64_t((frac >> (16 - host::Resampler::kPhaseBits)) & 0xFFFF);
            const int32_t* a = &filter_.rows[size_t(q) * size_t(taps)];
            const int32_t* b = a + taps;
            const int16_t* x = &history_[size_t(i + 1) * 2];
            int64_t left = 0, right = 0;
            for (int j = 0; j < taps; ++j) {
                int64_t c = a[j] + (((int64_t(b[j]) - a[j]) * within) >> 16);
                left += c * x[2 * j];
                right += c * x[2 * j + 1];
            }
            constexpr int64_t half = int64_t(1) << (host::Resampler::kCoefficientBits - 1);
            for (int64_t v : {(left + half) >> host::Resampler::kCoefficientBits,
                              (right + half) >> host::Resampler::kCoefficientBits}) {
                extremes.highest = std::max(extremes.highest, v);
                extremes.lowest = std::min(extremes.lowest, v);
                if (v > 32767 || v < -32768) ++extremes.clipped;
                out.push_back(int16_t(std::clamp<int64_t>(v, -32768, 32767)));
            }
            ++segmentOut_;
            ++framesOut;
        }
    }

    int outputRate_;
    double rate_ = 0, start_ = 0;
    uint64_t framesIn_ = 0, segmentOut_ = 0;
    host::Resampler::Filter filter_;
    std::vector<int16_t> history_, ready_;
};

// Sound that reaches everywhere a sum can: noise at full scale (whose
// band-limited output passes 16 bits), square waves stuck at the extremes,
// quiet stretches and silence, each for a random while.
std::vector<int16_t> testSound(std::mt19937& random, size_t frames) {
    std::vector<int16_t> s(frames * 2);
    std::uniform_int_distribution<int> sample(-32768, 32767), length(1, 5000), kind(0, 3);
    for (size_t at = 0; at < frames;) {
        size_t n = std::min(frames - at, size_t(length(random)));
        int k = kind(random);
        for (size_t i = at; i < at + n; ++i) {
            for (size_t c = 0; c < 2; ++c) {
                int v = k == 0   ? sample(random)
                        : k == 1 ? ((i / (7 + c)) % 2 ? 32767 : -32768)
                        : k == 2 ? sample(random) / 64
                                 : 0;
                s[i * 2 + c] = int16_t(v);
            }
        }
        at += n;
    }
    return s;
}

}  // namespace

TEST(Resampler, EveryPathGivesThePlainArithmeticsBytesAtEveryRateOfTheCard) {
    // Every rate the card can have, to the two usual rates, and a few to
    // rates below (the longer filter) and far above; on each path the
    // processor has, with the input in random pieces.
    struct Case {
        int voices, outputRate;
    };
    std::vector<Case> cases;
    for (int voices = 14; voices <= 32; ++voices)
        for (int rate : {48000, 44100}) cases.push_back({voices, rate});
    for (int rate : {8000, 22050, 96000, 192000}) cases.push_back({20, rate});
    cases.push_back({14, 8000});
    std::vector<host::Resampler::Path> paths;
    for (auto p : {host::Resampler::Path::Portable, host::Resampler::Path::Avx2, host::Resampler::Path::Avx512})
        if (host::Resampler::available(p)) paths.push_back(p);
    std::mt19937 random(2024);
    for (const Case& c : cases) {
        const double rate = 617400.0 / c.voices;
        // About two seconds of the card, then a stretch at another rate.
        auto sound = testSound(random, 60000);
        auto after = testSound(random, 7000);
        const double afterRate = 617400.0 / (c.voices == 32 ? 14 : c.voices + 1);
        std::vector<size_t> pieces;
        std::uniform_int_distribution<size_t> piece(1, 3000);
        for (size_t at = 0; at < 60000; at += pieces.back()) pieces.push_back(std::min(piece(random), 60000 - at));

        // The same pieces, each followed by what is ready, then the rest.
        auto play = [&](auto& resampler, std::vector<int16_t>& out) {
            size_t at = 0;
            for (size_t n : pieces) {
                resampler.put(sound.data() + at * 2, n, rate);
                resampler.take(out);
                at += n;
            }
            resampler.put(after.data(), 7000, afterRate);
            resampler.finish(out);
        };
        Reference ref(c.outputRate);
        std::vector<int16_t> expected;
        play(ref, expected);
        ASSERT_GT(ref.extremes.clipped, 0u) << "the sound passes 16 bits somewhere";

        for (host::Resampler::Path path : paths) {
            SCOPED_TRACE(testing::Message() << c.voices << " voices to " << c.outputRate << " Hz, path "
                                            << int(path));
            host::Resampler r(c.outputRate, path);
            std::vector<int16_t> out;
            play(r, out);
            ASSERT_EQ(out.size(), expected.size());
            EXPECT_TRUE(out == expected) << "first difference at sample "
                                         << std::mismatch(out.begin(), out.end(), expected.begin()).first - out.begin();
            EXPECT_EQ(r.framesOut(), ref.framesOut);
            EXPECT_EQ(r.extremes().highest, ref.extremes.highest);
            EXPECT_EQ(r.extremes().lowest, ref.extremes.lowest);
            EXPECT_EQ(r.extremes().clipped, ref.extremes.clipped);
        }
    }
}
