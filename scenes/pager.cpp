// The text pager: nine pages drawn in colours that look like the panel behind
// them, revealed and hidden by fading those colours, turned by SPACE or ENTER
// and closed by ESC with a white curtain.
#include "scenes/glyphs.h"
#include "scenes/scenes.h"
#include "startup/program.h"
#include "startup/startup.h"
#include "vga/fades.h"
#include "vga/vga.h"

namespace kestel {

namespace {

constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kEsc = 1;
constexpr uint8_t kEnter = 28;
constexpr uint8_t kSpace = 57;

constexpr uint16_t kTextLeft = 13;
constexpr uint16_t kTextTop = 8;
constexpr uint16_t kLastColumn = 112;  // 15 characters of 8 pixels
constexpr uint16_t kLastLine = 176;    // 23 lines of 8 pixels
// The keyboard is looked at on every 21st retrace of a wait.
constexpr uint16_t kPollRetraces = 20;
constexpr int kFadeSteps = 65;

// A glyph pixel of value g turns the screen pixel p into p + g + 31: the strip's
// 1 moves a panel colour 112..127 up to its twin 144..159 among the text colours.
void drawGlyph(Presentation& p, const uint8_t* strip, uint16_t cell, uint16_t screen) {
    for (uint16_t row = 0; row < kGlyphRows; ++row) {
        for (uint16_t col = 0; col < kGlyphWidth; ++col) {
            uint8_t g = strip[cell + row * kStripPitch + col];
            if (g == 0) continue;
            uint16_t at = uint16_t(screen + row * 320 + col);
            p.pc.writeb(kVideoSegment, at, uint8_t(p.pc.readb(kVideoSegment, at) + g + 31));
        }
    }
}

// Drawn in one go: the text colours still equal the panel's, so nothing shows.
void drawPage(Presentation& p) {
    const uint8_t* text = p.at(p.layout.pagerText);
    const uint8_t* strip = p.at(p.layout.fontStrip);
    PagerState& s = p.scenes.pager;
    for (;;) {
        uint16_t cell = glyphCell(text[s.textIndex]);
        if (cell != kNoGlyph)
            drawGlyph(p, strip, cell, uint16_t((kTextTop + s.cursorLine) * 320 + kTextLeft + s.cursorColumn));
        s.cursorColumn = uint16_t(s.cursorColumn + 8);
        s.textIndex = uint16_t(s.textIndex + 1);
        if (s.cursorColumn > kLastColumn) {
            s.cursorColumn = 0;
            s.cursorLine = uint16_t(s.cursorLine + 8);
            if (s.cursorLine > kLastLine) {
                s.cursorLine = 0;
                return;
            }
        }
    }
}

// The port keeps the last byte the keyboard sent, so a key pressed at any time
// before a sample is seen at it, unless a later byte (its release) replaced it.
uint8_t waitForKey(Presentation& p) {
    PagerState& s = p.scenes.pager;
    for (;;) {
        waitForRetrace(p);
        if (s.keyPollCounter < kPollRetraces) {
            s.keyPollCounter = uint16_t(s.keyPollCounter + 1);
            continue;
        }
        s.keyPollCounter = 0;
        uint8_t code = p.pc.inb(kKeyboardData);
        if (code == kEnter || code == kSpace || code == kEsc) return code;
    }
}

void hideText(Presentation& p) {
    uint8_t* work = p.at(p.layout.workPalette);
    const uint8_t* target = p.at(p.layout.pagerPalette);
    for (int i = 0; i < kFadeSteps; ++i) fadeRangeToPaletteStep(p, work, target);
}

// Rows 0..198, columns 4..139: the whole text area and then some.
void restorePanel(Presentation& p) {
    const uint8_t* picture = p.at(p.layout.pagerPicture);
    for (uint16_t y = 0; y < 199; ++y) {
        for (uint16_t x = 4; x < 140; x = uint16_t(x + 4)) {
            uint16_t at = uint16_t(y * 320 + x);
            uint32_t four = uint32_t(picture[at]) | uint32_t(picture[at + 1]) << 8 |
                            uint32_t(picture[at + 2]) << 16 | uint32_t(picture[at + 3]) << 24;
            p.pc.writed(kVideoSegment, at, four);
        }
    }
}

void fillRow(Presentation& p, uint16_t row, uint32_t fourPixels) {
    for (uint16_t x = 0; x < 320; x = uint16_t(x + 4)) p.pc.writed(kVideoSegment, uint16_t(row * 320 + x), fourPixels);
}

}  // namespace

void textPager(Presentation& p) {
    p.scenes.current = Scene::TextPager;
    PagerState& s = p.scenes.pager;
    uint8_t* work = p.at(p.layout.workPalette);
    for (;;) {
        drawPage(p);
        for (int i = 0; i < kFadeSteps; ++i) fadeRangeToWhiteStep(p, work);
        uint8_t key = waitForKey(p);
        hideText(p);
        if (key == kEsc) break;
        s.pageCounter = uint16_t(s.pageCounter + 1);
        if (s.pageCounter == 9) {
            s.textIndex = 0;
            s.pageCounter = 0;
        }
        restorePanel(p);
        s.cursorColumn = 0;
        s.cursorLine = 0;
    }

    // Colour 0 is white in the pager's palette: bars close in from the top and
    // the bottom edge and meet in the middle.
    for (uint16_t k = 0; k < 100; ++k) {
        waitForRetrace(p);
        fillRow(p, k, 0);
        fillRow(p, uint16_t(199 - k), 0);
    }
    // Level 0 is never written: the scroller's mode set blacks the screen anyway.
    for (uint8_t level = 63; level >= 1; --level) {
        const uint8_t grey[3] = {level, level, level};
        waitForRetrace(p);
        uploadPalette(p, 0, 1, grey);
    }
    shutDown(p);
}

}  // namespace kestel
