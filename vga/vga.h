// The display layer: frame pacing by the vertical retrace, mode sets, palette
// loads, the unchained four-plane form of mode 13h, planar pixels and the
// display start address.
#pragma once

#include <cstdint>

namespace kestel {

struct Presentation;

// Where mode 13h's (and the unchained mode's) video memory begins.
inline constexpr uint16_t kVideoSegment = 0xA000;

struct VgaState {
    uint16_t planarPageOffset = 0;  // paragraphs added to A000h by putPlanarPixel
};

void waitForRetrace(Presentation& p);
void waitFrames(Presentation& p, uint16_t count);
void setVideoMode(Presentation& p, uint8_t mode);
// A palette of the image (its offset), all 256 entries through the BIOS.
void loadPaletteBios(Presentation& p, uint32_t paletteOffset);
// `count` entries from DAC index `first`, straight to the DAC ports in one burst.
void uploadPalette(Presentation& p, uint8_t first, uint16_t count, const uint8_t* rgb);
void setBorderColour(Presentation& p, uint8_t colour);
void enterUnchainedMode(Presentation& p);
void leaveUnchainedMode(Presentation& p);
void putPlanarPixel(Presentation& p, uint16_t x, uint16_t y, uint8_t colour);
void setDisplayStart(Presentation& p, uint16_t address);

// The set-up sequences of the scenes.
void setUpOpeningScreen(Presentation& p);
void setUpUnchainedScreen(Presentation& p);
void setUpScrollerScreen(Presentation& p);

}  // namespace kestel
