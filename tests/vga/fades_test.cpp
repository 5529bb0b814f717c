// The five fade steps: what each does to its working palette and the DAC, and
// that every call takes one frame.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/support/harness.h"
#include "vga/fades.h"
#include "vga/vga.h"

namespace {

using Palette = std::array<uint8_t, 768>;

Palette filled(uint8_t v) {
    Palette p;
    p.fill(v);
    return p;
}

// Lays the DAC's 256 triples out as a working palette does, entry * 3 + component, so the two can
// be compared with ==. Entry 143's red, for example, lands at index 429.
Palette dacOf(machine::Machine& m) {
    Palette p;
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) p[i * 3 + k] = m.vga().dac()[i][k];
    return p;
}

// White is 63 and each step takes one off, so the 63rd call (index 62) is the last that changes
// anything. The 64th finds the palette black already, yet must still take its frame, which is why
// 64 frames are expected.
TEST(FadeToBlack, SixtyFourStepsFromFullWhiteEndBlackAndTheLastStillTakesAFrame) {
    machine::Machine m(k2test::pcOptions());
    Palette w = filled(63);
    uint64_t frames = 0;
    std::vector<int> changedPerStep;
    k2test::runRoutine(m, [&](kestel::Presentation& p) {
        kestel::setVideoMode(p, 0x13);
        // Counted from after the mode set, so that only the frames of the fade steps enter the
        // total.
        uint64_t r0 = m.vga().retraces();
        for (int i = 0; i < 64; ++i) {
            Palette before = w;
            kestel::fadeToBlackStep(p, w.data());
            changedPerStep.push_back(before != w);
            ASSERT_EQ(dacOf(m), w);
        }
        frames = m.vga().retraces() - r0;
    });
    EXPECT_EQ(w, filled(0));
    EXPECT_EQ(frames, 64u);
    EXPECT_EQ(changedPerStep[62], 1);
    EXPECT_EQ(changedPerStep[63], 0);
}

TEST(FadeToWhite, EvenComponentsEndAt62AndOddOnesAt63) {
    struct Case {
        uint8_t start;
        uint8_t after30;
        uint8_t after31;
    };
    // A step adds 2 unless that would pass 63, so a component keeps its parity: 0 reaches 60 after
    // 30 steps and 62 after 31, 1 reaches 61 and then 63, and 40 stops at 62 after 11.
    const Case cases[] = {{0, 60, 62}, {1, 61, 63}, {2, 62, 62}, {31, 63, 63}, {40, 62, 62}, {62, 62, 62}, {63, 63, 63}};
    machine::Machine m(k2test::pcOptions());
    Palette w{};
    for (size_t i = 0; i < std::size(cases); ++i) w[i] = cases[i].start;
    Palette at30{};
    k2test::runRoutine(m, [&](kestel::Presentation& p) {
        for (int i = 0; i < 30; ++i) kestel::fadeToWhiteStep(p, w.data());
        at30 = w;
        kestel::fadeToWhiteStep(p, w.data());
        // These bring the total to 64 steps; the values due after 31 must survive the surplus ones
        // unchanged, since w is checked only at the end.
        for (int i = 0; i < 33; ++i) kestel::fadeToWhiteStep(p, w.data());
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(at30[i], cases[i].after30) << int(cases[i].start);
        EXPECT_EQ(w[i], cases[i].after31) << int(cases[i].start);
    }
}

TEST(FadeToPalette, AfterTheWhiteFlashSixtyFiveStepsLandExactlyOnTheTarget) {
    machine::Machine m(k2test::pcOptions());
    Palette target;
    for (int i = 0; i < 768; ++i) target[i] = uint8_t((i * 37 + i / 3) % 64);
    Palette w = target;
    k2test::runRoutine(m, [&](kestel::Presentation& p) {
        // The flash leaves 62 or 63 in each component, so w keeps nothing of the target but its
        // parity and the way back must come from the target argument.
        for (int i = 0; i < 64; ++i) kestel::fadeToWhiteStep(p, w.data());
        for (int i = 0; i < 65; ++i) kestel::fadeToPaletteStep(p, w.data(), target.data());
    });
    EXPECT_EQ(w, target);
    EXPECT_EQ(dacOf(m), target);
}

TEST(RangeFades, TouchOnlyTheTextColoursAndUploadSeventeenEntries) {
    machine::Machine m(k2test::pcOptions());
    Palette target;
    // The values stay within 0 to 60, below the 62 expected of the whitened entries, so that check
    // cannot pass on a colour the fade left alone.
    for (int i = 0; i < 768; ++i) target[i] = uint8_t(i % 61);
    Palette w = target;
    Palette dacBefore{}, dacAfterReveal{};
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    k2test::runRoutine(m, [&](kestel::Presentation& p) {
        kestel::setVideoMode(p, 0x13);
        kestel::uploadPalette(p, 0, 256, w.data());
        dacBefore = dacOf(m);
        // Set after the full upload and removed after one step, so the list holds the port writes
        // of a single range step.
        m.setPortWriteObserver([&](uint16_t port, uint16_t v, bool) {
            if (port == 0x3C8 || port == 0x3C9) writes.emplace_back(port, v);
        });
        kestel::fadeRangeToWhiteStep(p, w.data());
        m.setPortWriteObserver(nullptr);
        for (int i = 0; i < 64; ++i) kestel::fadeRangeToWhiteStep(p, w.data());
        dacAfterReveal = dacOf(m);
        for (int i = 0; i < 65; ++i) kestel::fadeRangeToPaletteStep(p, w.data(), target.data());
    });
    // One index write, then 17 entries of three components, 51 data writes; the DAC moves to the
    // next entry by itself after each third one.
    ASSERT_EQ(writes.size(), 1u + 51u);
    EXPECT_EQ(writes[0], (std::pair<uint16_t, uint16_t>{0x3C8, 143}));
    for (int i = 0; i < 768; ++i) {
        int entry = i / 3;
        if (entry < 143 || entry > 159) {
            EXPECT_EQ(dacAfterReveal[i], dacBefore[i]) << entry;
        } else {
            EXPECT_GE(dacAfterReveal[i], 62) << entry;
        }
    }
    // After the hide the text colours are exactly the panel's again.
    EXPECT_EQ(w, target);
    EXPECT_EQ(dacOf(m), target);
}

}  // namespace
