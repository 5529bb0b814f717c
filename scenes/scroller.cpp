// The closing scroller: the closing text rolls up over the logo with a drop
// shadow, composed in two 64 KB buffers and copied to the screen whole.
#include <cstring>

#include "assets/assets.h"
#include "scenes/glyphs.h"
#include "scenes/scenes.h"
#include "startup/heap_manager.h"
#include "startup/program.h"
#include "vga/fades.h"
#include "vga/vga.h"

namespace kestel {

namespace {

constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kEsc = 1;
constexpr uint16_t kBufferParagraphs = 0x1000;
constexpr uint32_t kBufferBytes = 65536;
constexpr uint32_t kPitch = 320;

// Screen rows 8..191 show the text; lines are rendered into rows 192..199,
// below the window, and come into view by scrolling.
constexpr uint32_t kWindowTop = 8;
constexpr uint32_t kWindowRows = 184;
constexpr uint32_t kBandTop = 192;
constexpr uint16_t kLastCursorColumn = 312;  // 40 characters

constexpr uint32_t kLogoTop = 63;
constexpr uint32_t kLogoLeft = 61;
constexpr uint8_t kTextColour = 1;
constexpr uint8_t kShadowColour = 2;

constexpr uint8_t kEndOfLine = 0;
constexpr uint8_t kEndOfText = '@';

uint8_t* buffer(Presentation& p, uint16_t segment) { return p.pc.ram(segment, 0, kBufferBytes); }

// A glyph pixel g goes in as g with g + 1 one row down and one column right;
// the glyph's own later pixels overwrite its shadow where the two meet.
void drawGlyph(uint8_t* band, const uint8_t* strip, uint16_t cell, uint16_t column) {
    for (uint32_t row = 0; row < kGlyphRows; ++row) {
        for (uint32_t col = 0; col < kGlyphWidth; ++col) {
            uint8_t g = strip[cell + row * kStripPitch + col];
            if (g == 0) continue;
            uint32_t at = row * kPitch + column + col;
            band[at] = g;
            band[at + kPitch + 1] = uint8_t(g + 1);
        }
    }
}

void renderLine(Presentation& p, uint8_t* textBuffer) {
    const uint8_t* text = p.at(p.layout.scrollerText);
    const uint8_t* strip = p.at(p.layout.fontStrip);
    uint8_t* band = textBuffer + kBandTop * kPitch;
    ScrollerState& s = p.scenes.scroller;
    for (;;) {
        uint8_t c = text[s.scrollTextIndex];
        if (c == kEndOfLine) {
            s.scrollCursorColumn = 0;
            s.scrollTextIndex = uint16_t(s.scrollTextIndex + 1);
            return;
        }
        if (c == kEndOfText) {
            // The band stays empty: one blank line between the end and the
            // beginning of the text.
            s.scrollTextIndex = 0;
            s.scrollCursorColumn = 0;
            return;
        }
        uint16_t cell = glyphCell(c);
        if (cell != kNoGlyph) drawGlyph(band, strip, cell, s.scrollCursorColumn);
        s.scrollCursorColumn = uint16_t(s.scrollCursorColumn + 8);
        s.scrollTextIndex = uint16_t(s.scrollTextIndex + 1);
        if (s.scrollCursorColumn > kLastCursorColumn) {
            // A line longer than the screen goes on as the next line.
            s.scrollCursorColumn = 0;
            return;
        }
    }
}

// Text and shadow (colours 1 and 2) stay in front of the logo.
void layLogo(Presentation& p, uint8_t* compose) {
    const uint8_t* logo = p.at(p.layout.scrollerLogo);
    for (uint32_t row = 0; row < assets::kLogoHeight; ++row) {
        uint8_t* out = compose + (kLogoTop + row) * kPitch + kLogoLeft;
        const uint8_t* in = logo + row * assets::kLogoWidth;
        for (uint32_t col = 0; col < assets::kLogoWidth; ++col)
            if (out[col] != kTextColour && out[col] != kShadowColour) out[col] = in[col];
    }
}

void runFrame(Presentation& p, uint8_t* textBuffer, uint8_t* compose) {
    ScrollerState& s = p.scenes.scroller;
    waitForRetrace(p);
    // Rows 9..200 onto 8..199: row 200 lies outside the picture, is never
    // written and so clears the band's bottom row as it moves up.
    std::memmove(textBuffer + kWindowTop * kPitch, textBuffer + (kWindowTop + 1) * kPitch, 192 * kPitch);
    s.scrollFrameCounter = uint16_t(s.scrollFrameCounter + 1);
    if (s.scrollFrameCounter == 8) {
        s.scrollFrameCounter = 0;
        renderLine(p, textBuffer);
    }
    std::memcpy(compose + kWindowTop * kPitch, textBuffer + kWindowTop * kPitch, kWindowRows * kPitch);
    layLogo(p, compose);
    // The screen gets only finished frames, four bytes a store.
    for (uint32_t at = kWindowTop * kPitch; at < (kWindowTop + kWindowRows) * kPitch; at += 4) {
        uint32_t four = uint32_t(compose[at]) | uint32_t(compose[at + 1]) << 8 | uint32_t(compose[at + 2]) << 16 |
                        uint32_t(compose[at + 3]) << 24;
        p.pc.writed(kVideoSegment, uint16_t(at), four);
    }
}

}  // namespace

void closingScroller(Presentation& p) {
    p.scenes.current = Scene::ClosingScroller;
    ScrollerState& s = p.scenes.scroller;
    s.textBuffer = HeapManager::allocateBlock(p, kBufferParagraphs);
    uint8_t* textBuffer = buffer(p, s.textBuffer);
    std::memset(textBuffer, 0, kBufferBytes);
    s.composeBuffer = HeapManager::allocateBlock(p, kBufferParagraphs);
    uint8_t* compose = buffer(p, s.composeBuffer);
    std::memset(compose, 0, kBufferBytes);
    setUpScrollerScreen(p);

    // ESC is looked for after every frame, the first included: ESC still held
    // from the pager ends the scene at once.
    do {
        runFrame(p, textBuffer, compose);
    } while (p.pc.inb(kKeyboardData) != kEsc);

    uint8_t* palette = p.at(p.layout.scrollerPalette);
    for (int i = 0; i < 64; ++i) fadeToBlackStep(p, palette);
    HeapManager::freeBlock(p, s.textBuffer);
    HeapManager::freeBlock(p, s.composeBuffer);
}

}  // namespace kestel
