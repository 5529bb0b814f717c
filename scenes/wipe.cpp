// The opening picture wipe: the title picture revealed column by column
// behind a front of horizontal streaks, held until the cue, faded to black.
#include "scenes/cue.h"
#include "scenes/scenes.h"
#include "startup/program.h"
#include "vga/fades.h"
#include "vga/vga.h"

namespace kestel {

namespace {

constexpr uint16_t kWidth = 320;
constexpr uint16_t kHeight = 200;

// Byte, then word, then doublewords: the widest stores that stay aligned to
// the end of the row, which is where every streak ends.
void fillRow(Presentation& p, uint16_t offset, uint16_t count, uint8_t colour) {
    if (count & 1) {
        p.pc.writeb(kVideoSegment, offset, colour);
        offset = uint16_t(offset + 1);
        count = uint16_t(count - 1);
    }
    if (count & 2) {
        p.pc.writew(kVideoSegment, offset, uint16_t(colour * 0x0101u));
        offset = uint16_t(offset + 2);
        count = uint16_t(count - 2);
    }
    for (; count != 0; count = uint16_t(count - 4), offset = uint16_t(offset + 4))
        p.pc.writed(kVideoSegment, offset, colour * 0x01010101u);
}

}  // namespace

void openingPictureWipe(Presentation& p) {
    p.scenes.current = Scene::OpeningWipe;
    const uint8_t* picture = p.at(p.layout.openingPicture);
    setUpOpeningScreen(p);

    // Each frame adds one column: every row is painted from the column to the
    // right edge in the picture's colour at that column, so the picture stands
    // to the left of the front and its colours streak away to the right.
    for (uint16_t x = 0; x < kWidth; ++x) {
        for (uint16_t y = 0; y < kHeight; ++y) {
            uint16_t at = uint16_t(y * kWidth + x);
            fillRow(p, at, uint16_t(kWidth - x), picture[at]);
        }
        waitForRetrace(p);
    }

    waitForSongPosition(p, 3);
    uint8_t* palette = p.at(p.layout.openingPalette);
    for (int i = 0; i < 64; ++i) fadeToBlackStep(p, palette);
    waitFrames(p, 50);
    figureRise(p);
}

}  // namespace kestel
