// Window sizes to the rectangle the picture fills and the whole multiples it
// is first repeated by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/view/scaling.h"

using host::Rect;
using host::Size;

TEST(Scaling, PictureAreaAndPrescale) {
    struct Case {
        Size source, window;
        Rect area;
        Size prescaled;
        bool smooth;
    };
    const Case kCases[] = {
        // The default window: mode 13h three times across, then 600 lines up to 720.
        {{320, 200}, {960, 720}, {0, 0, 960, 720}, {960, 600}, true},
        // Text mode fits only once each way at that size.
        {{720, 400}, {960, 720}, {0, 0, 960, 720}, {720, 400}, true},
        // 1600x1200 is a whole multiple both ways: nothing left to smooth.
        {{320, 200}, {1600, 1200}, {0, 0, 1600, 1200}, {1600, 1200}, false},
        // A wide screen: bars left and right.
        {{320, 200}, {1920, 1080}, {240, 0, 1440, 1080}, {1280, 1000}, true},
        {{720, 400}, {1920, 1080}, {240, 0, 1440, 1080}, {1440, 800}, true},
        // Not a multiple of 3 high: the width is rounded, the picture centred.
        {{320, 200}, {1000, 700}, {33, 0, 933, 700}, {640, 600}, true},
        // A tall window: bars above and below.
        {{320, 200}, {640, 900}, {0, 210, 640, 480}, {640, 400}, true},
        {{720, 400}, {641, 2000}, {0, 759, 641, 481}, {720, 400}, true},
        // Smaller than the picture: never below one pixel per pixel before smoothing.
        {{720, 400}, {320, 240}, {0, 0, 320, 240}, {720, 400}, true},
        // A minimised window has no area at all.
        {{320, 200}, {0, 0}, {0, 0, 0, 0}, {320, 200}, false},
    };
    for (const Case& c : kCases) {
        host::ScalePlan plan = host::planScale(c.source, c.window);
        std::string what = std::to_string(c.source.w) + "x" + std::to_string(c.source.h) + " in " +
                           std::to_string(c.window.w) + "x" + std::to_string(c.window.h);
        EXPECT_EQ(plan.area, c.area) << what << ": got " << plan.area.x << "," << plan.area.y << " " << plan.area.w
                                     << "x" << plan.area.h;
        EXPECT_EQ(plan.prescaled, c.prescaled) << what;
        EXPECT_EQ(plan.smooth, c.smooth) << what;
    }
}

TEST(Scaling, WindowSizeFollowsTheScaleAndFitsTheDesktop) {
    struct Case {
        std::optional<int> scale;
        Size desktop;
        Size window;
    };
    const Case kCases[] = {
        {std::nullopt, {1904, 1032}, {960, 720}},  // the default
        {std::nullopt, {1008, 700}, {640, 480}},   // a 768-line screen less its panels: one step down
        {std::nullopt, {0, 0}, {960, 720}},        // desktop unknown
        {2, {1904, 1032}, {640, 480}},
        {5, {1904, 1032}, {1280, 960}},            // 1200 lines do not fit
        {1, {200, 100}, {320, 240}},               // never smaller than one
        {16, {8000, 6000}, {5120, 3840}},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(host::windowSize(c.scale, c.desktop), c.window)
            << "scale " << c.scale.value_or(0) << " on " << c.desktop.w << "x" << c.desktop.h;
}

namespace {

// A frame whose every pixel differs from its neighbours in every channel.
machine::Frame patternFrame(int w, int h, int seed = 0) {
    machine::Frame f;
    f.width = w;
    f.height = h;
    f.rgb.resize(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &f.rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t((x * 37 + y * 11 + seed) & 255);
            p[1] = uint8_t((x * 5 + y * 59 + seed * 3) & 255);
            p[2] = uint8_t((x * y + seed * 7) & 255);
        }
    return f;
}

// Where output pixel i falls on one axis, as the plain formula says: on the
// grid of whole multiples, centre to centre, between two source pixels.
struct Tap {
    int a, b;
    double t;
};
Tap tapAt(int i, int source, int area) {
    int k = std::max(1, area / source);
    int whole = source * k;
    if (whole == area) return {i / k, i / k, 0};
    double u = std::clamp((i + 0.5) * whole / area - 0.5, 0.0, double(whole - 1));
    int j = int(u);
    return {j / k, std::min(j + 1, whole - 1) / k, u - j};
}

std::vector<uint32_t> drawAll(const host::PictureScaler& s, Size area) {
    std::vector<uint32_t> out(size_t(area.w) * area.h);
    s.draw(Rect{0, 0, area.w, area.h}, reinterpret_cast<uint8_t*>(out.data()), area.w * 4);
    return out;
}

}  // namespace

TEST(PictureScaler, BlendsAtMostTwoSourcePixelsAWayWhereTheGridOfWholeMultiplesSays) {
    struct Case {
        Size source, area;
    };
    const Case kCases[] = {
        {{320, 200}, {960, 720}},   // three across exactly, 600 lines smoothed to 720
        {{720, 400}, {960, 720}},   // text mode, smoothed both ways
        {{320, 200}, {1280, 1000}}, // four across, five down: nothing smoothed
        {{320, 200}, {933, 700}},
        {{720, 400}, {320, 240}},   // smaller than the picture
    };
    for (const Case& c : kCases) {
        machine::Frame f = patternFrame(c.source.w, c.source.h);
        host::PictureScaler s;
        EXPECT_EQ(s.update(f, c.area), (Rect{0, 0, c.area.w, c.area.h}));
        std::vector<uint32_t> out = drawAll(s, c.area);
        int worst = 0;
        for (int y = 0; y < c.area.h; ++y) {
            Tap ty = tapAt(y, c.source.h, c.area.h);
            for (int x = 0; x < c.area.w; ++x) {
                Tap tx = tapAt(x, c.source.w, c.area.w);
                for (int ch = 0; ch < 3; ++ch) {
                    auto at = [&](int sx, int sy) { return double(f.rgb[(size_t(sy) * c.source.w + sx) * 3 + ch]); };
                    double top = at(tx.a, ty.a) * (1 - tx.t) + at(tx.b, ty.a) * tx.t;
                    double bottom = at(tx.a, ty.b) * (1 - tx.t) + at(tx.b, ty.b) * tx.t;
                    double want = top * (1 - ty.t) + bottom * ty.t;
                    int got = int(out[size_t(y) * c.area.w + x] >> (16 - 8 * ch) & 255);
                    worst = std::max(worst, int(std::abs(got - want) + 0.5));
                }
            }
        }
        EXPECT_LE(worst, 2) << c.source.w << "x" << c.source.h << " into " << c.area.w << "x" << c.area.h;
    }
}

TEST(PictureScaler, ANewFrameRedrawsExactlyThePartThatDependsOnWhatChanged) {
    struct Change {
        const char* what;
        Rect pixels;  // source pixels given new colours
    };
    const Change kChanges[] = {
        {"one pixel", {100, 50, 1, 1}},
        {"the top left corner", {0, 0, 1, 1}},
        {"the bottom right corner", {319, 199, 1, 1}},
        {"a column", {160, 0, 1, 200}},
        {"a band of rows", {0, 8, 320, 184}},
    };
    const Size area{960, 720};
    for (const Change& c : kChanges) {
        host::PictureScaler s;
        machine::Frame before = patternFrame(320, 200);
        s.update(before, area);
        std::vector<uint32_t> old = drawAll(s, area);
        EXPECT_EQ(s.update(before, area), Rect{}) << "the same frame again changes nothing";

        machine::Frame after = before;
        for (int y = c.pixels.y; y < c.pixels.y + c.pixels.h; ++y)
            for (int x = c.pixels.x; x < c.pixels.x + c.pixels.w; ++x)
                for (int ch = 0; ch < 3; ++ch) after.rgb[(size_t(y) * 320 + x) * 3 + ch] ^= 0x80;
        Rect part = s.update(after, area);
        ASSERT_GT(part.w, 0) << c.what;
        // The part drawn over the old picture gives the new one, as a scaler
        // that never saw the old frame draws it.
        std::vector<uint32_t> patched = old;
        s.draw(part, reinterpret_cast<uint8_t*>(&patched[size_t(part.y) * area.w + part.x]), area.w * 4);
        host::PictureScaler fresh;
        fresh.update(after, area);
        std::vector<uint32_t> want = drawAll(fresh, area);
        EXPECT_TRUE(patched == want) << c.what;
        // And nothing outside it would have changed.
        for (int y = 0; y < area.h; ++y)
            for (int x = 0; x < area.w; ++x) {
                bool inside = x >= part.x && x < part.x + part.w && y >= part.y && y < part.y + part.h;
                if (!inside && old[size_t(y) * area.w + x] != want[size_t(y) * area.w + x]) {
                    ADD_FAILURE() << c.what << ": pixel " << x << "," << y << " changed outside the part";
                    y = area.h;
                    break;
                }
            }
        // The part is no wider than what depends on the change: three output
        // columns a source column, and 3.6 lines a source line, plus a blend.
        EXPECT_LE(part.w, c.pixels.w * 3 + 2) << c.what;
        EXPECT_LE(part.h, int(c.pixels.h * 3.6) + 3) << c.what;
    }
}

TEST(PictureScaler, ANewSizeOrModeRedrawsEverything) {
    host::PictureScaler s;
    machine::Frame f = patternFrame(320, 200);
    s.update(f, Size{960, 720});
    EXPECT_EQ(s.update(f, Size{640, 480}), (Rect{0, 0, 640, 480}));
    machine::Frame text = patternFrame(720, 400);
    EXPECT_EQ(s.update(text, Size{640, 480}), (Rect{0, 0, 640, 480}));
    s.invalidate();
    EXPECT_EQ(s.update(text, Size{640, 480}), (Rect{0, 0, 640, 480}));
    EXPECT_EQ(s.update(text, Size{640, 480}), Rect{});
}
