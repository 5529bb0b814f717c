// Window sizes to the rectangle the picture fills and the whole multiples it
// is first repeated by.
#include <gtest/gtest.h>

#include "app/scaling.h"

using app::Rect;
using app::Size;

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
        app::ScalePlan plan = app::planScale(c.source, c.window);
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
        EXPECT_EQ(app::windowSize(c.scale, c.desktop), c.window)
            << "scale " << c.scale.value_or(0) << " on " << c.desktop.w << "x" << c.desktop.h;
}
