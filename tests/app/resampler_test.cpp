// The card's changing output rate to one fixed rate: lengths stay exact over
// rate changes, and pitch survives rates that are not whole numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "app/resampler.h"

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
        app::Resampler r(48000);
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
    app::Resampler r(48000);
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
        app::Resampler r(48000);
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
        app::Resampler r(48000);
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
    app::Resampler r(48000);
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
