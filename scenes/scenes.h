// The four scenes. Each runs once and hands on to the next; none returns but
// the closing scroller, which returns to the shutdown path.
#pragma once

#include <cstdint>

namespace kestel {

struct Presentation;

// Which scene began last, for anyone watching the run: nothing the program
// itself decides on.
enum class Scene : uint8_t { None, OpeningWipe, FigureRise, TextPager, ClosingScroller };

// The text pager's state from page to page.
struct PagerState {
    uint16_t textIndex = 0;
    uint16_t pageCounter = 0;
    uint16_t cursorColumn = 0;
    uint16_t cursorLine = 0;
    uint16_t keyPollCounter = 0;
};

// The closing scroller's state from frame to frame, and its two work buffers.
struct ScrollerState {
    uint16_t scrollTextIndex = 0;
    uint16_t scrollCursorColumn = 0;
    uint16_t scrollFrameCounter = 0;
    uint16_t textBuffer = 0;
    uint16_t composeBuffer = 0;
};

// The wipe and the rise keep nothing from frame to frame but what the screen
// and the palette hold.
struct SceneState {
    Scene current = Scene::None;
    PagerState pager;
    ScrollerState scroller;
};

[[noreturn]] void openingPictureWipe(Presentation& p);
[[noreturn]] void figureRise(Presentation& p);
[[noreturn]] void textPager(Presentation& p);
void closingScroller(Presentation& p);

}  // namespace kestel
