// The figure rise: the figure is drawn once where the screen does not show it,
// and only the display start moves it up; then the white flash on the cue and
// the fade into the whole pager picture.
#include "assets/assets.h"
#include "scenes/cue.h"
#include "scenes/scenes.h"
#include "startup/program.h"
#include "vga/fades.h"
#include "vga/vga.h"

namespace kestel {

namespace {

constexpr uint16_t kFigureFirstColumn = 140;
// The hidden page lies 16128 bytes into each plane: 1008 paragraphs, and 199
// rows of 80 bytes above it fit between it and the top of the plane, which is
// what lets the figure start just below the bottom edge of the screen.
constexpr uint16_t kHiddenPageParagraphs = 1008;
constexpr uint16_t kHiddenPageBase = 16128;

uint16_t displayStartForHeight(uint8_t risen) { return uint16_t(kHiddenPageBase - 80 * (199 - risen)); }

void plotFigure(Presentation& p, const uint8_t* picture) {
    for (uint16_t y = 0; y < 200; ++y)
        for (uint16_t x = kFigureFirstColumn; x < 320; ++x) putPlanarPixel(p, x, y, picture[y * 320 + x]);
}

}  // namespace

void figureRise(Presentation& p) {
    p.scenes.current = Scene::FigureRise;
    const uint8_t* picture = p.at(p.layout.pagerPicture);
    const uint8_t* pagerPalette = p.at(p.layout.pagerPalette);
    const uint8_t* riseTable = p.at(p.layout.riseTable);
    uint8_t* workPalette = p.at(p.layout.workPalette);

    setUpUnchainedScreen(p);
    loadPaletteBios(p, p.layout.pagerPalette);

    // The screen shows the top of the planes, fill colour only, while the
    // figure goes to the hidden page.
    p.vga.planarPageOffset = kHiddenPageParagraphs;
    plotFigure(p, picture);
    p.vga.planarPageOffset = 0;

    // The start written at a retrace is the one computed a frame before, so the
    // first frame still shows the top of the planes.
    uint16_t pendingStart = 0;
    for (int i = 0; i <= 128; ++i) {
        waitForRetrace(p);
        setDisplayStart(p, pendingStart);
        if (i < 128) pendingStart = displayStartForHeight(riseTable[i]);
    }

    // The same figure at the top of the planes looks exactly like the one on
    // screen, so the start can go back to 0 without a visible jump; the
    // ordinary mode that follows needs it there.
    plotFigure(p, picture);
    setDisplayStart(p, 0);

    waitForSongPosition(p, 5);
    for (int i = 0; i < 64; ++i) fadeToWhiteStep(p, workPalette);
    leaveUnchainedMode(p);
    for (uint16_t off = 0; off < assets::kPictureBytes; off = uint16_t(off + 4)) {
        uint32_t four = uint32_t(picture[off]) | uint32_t(picture[off + 1]) << 8 |
                        uint32_t(picture[off + 2]) << 16 | uint32_t(picture[off + 3]) << 24;
        p.pc.writed(kVideoSegment, off, four);
    }
    for (int i = 0; i < 65; ++i) fadeToPaletteStep(p, workPalette, pagerPalette);
    textPager(p);
}

}  // namespace kestel
