/*
 * Drives the display by port and memory writes through p.pc, leaving mode sets, whole-palette
 * loads and the border colour to services. Each scene set-up sets mode 13h first, and the
 * unchained form is then switched on over it. Apart from the page offset that putPlanarPixel
 * reads, state lives in the VGA's own registers and carries over from one call to the next.
 */
#include "vga/vga.h"

#include "startup/program.h"
#include "startup/services.h"

namespace kestel {

namespace {
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kSequencer = 0x3C4;
constexpr uint16_t kCrtc = 0x3D4;
constexpr uint8_t kVerticalRetrace = 0x08;

// One word write sets both ports: the index goes out in the low byte, the value in the high byte,
// so index 2 with value 0x0F is 0x0F02.
void sequencer(Presentation& p, uint8_t index, uint8_t value) { p.pc.outw(kSequencer, uint16_t(value << 8 | index)); }
void crtc(Presentation& p, uint8_t index, uint8_t value) { p.pc.outw(kCrtc, uint16_t(value << 8 | index)); }
}  // namespace

void waitForRetrace(Presentation& p) {
    // A retrace already under way is let pass: the wait is for the next start.
    p.pc.inbUntil(kInputStatus, kVerticalRetrace, 0);
    p.pc.inbUntil(kInputStatus, kVerticalRetrace, kVerticalRetrace);
}

void waitFrames(Presentation& p, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) waitForRetrace(p);
}

void setVideoMode(Presentation& p, uint8_t mode) { services::setVideoMode(p.pc, mode); }

void loadPaletteBios(Presentation& p, uint32_t paletteOffset) {
    services::setDacBlock(p.pc, 0, 256, p.far(paletteOffset));
}

// The DAC steps to the next entry after three bytes, so the index is written once; 256 entries
// take 768 writes.
void uploadPalette(Presentation& p, uint8_t first, uint16_t count, const uint8_t* rgb) {
    p.pc.outb(kDacWriteIndex, first);
    for (uint32_t i = 0; i < uint32_t(count) * 3; ++i) p.pc.outb(kDacData, rgb[i]);
}

void setBorderColour(Presentation& p, uint8_t colour) { services::setBorder(p.pc, colour); }

void enterUnchainedMode(Presentation& p) {
    waitForRetrace(p);
    sequencer(p, 0x04, 0x06);  // chain-4 off, odd/even off, extended memory
    // The sequencer is held in synchronous reset, then released by the 0x03 that follows; without
    // that it would stay stopped.
    sequencer(p, 0x00, 0x01);
    sequencer(p, 0x00, 0x03);
    crtc(p, 0x14, 0x00);       // doubleword addressing off
    crtc(p, 0x17, 0xE3);       // byte addressing
    sequencer(p, 0x02, 0x0F);  // writes reach all four planes
}

void leaveUnchainedMode(Presentation& p) {
    waitForRetrace(p);
    sequencer(p, 0x04, 0x0E);
    sequencer(p, 0x00, 0x01);
    sequencer(p, 0x00, 0x03);
    crtc(p, 0x14, 0x40);
    crtc(p, 0x17, 0xA3);
    sequencer(p, 0x02, 0x0F);
}

// Four neighbouring pixels share one address: x = 5, y = 2 gives address 161 and plane mask 2. The
// mask stays set afterwards, so code writing all planes must restore 0x0F first.
void putPlanarPixel(Presentation& p, uint16_t x, uint16_t y, uint8_t colour) {
    uint16_t segment = uint16_t(kVideoSegment + p.vga.planarPageOffset);
    uint16_t address = uint16_t(y * 80 + x / 4);
    sequencer(p, 0x02, uint8_t(1u << (x % 4)));
    p.pc.writeb(segment, address, colour);
}

void setDisplayStart(Presentation& p, uint16_t address) {
    p.pc.outb(kCrtc, 0x0C);
    p.pc.outb(kCrtc + 1, uint8_t(address >> 8));
    p.pc.outb(kCrtc, 0x0D);
    p.pc.outb(kCrtc + 1, uint8_t(address));
}

void setUpOpeningScreen(Presentation& p) {
    setVideoMode(p, 0x13);
    loadPaletteBios(p, p.layout.openingPalette);
    for (uint32_t off = 0; off < 64000; off += 4) p.pc.writed(kVideoSegment, uint16_t(off), 0xFFFFFFFFu);
}

void setUpUnchainedScreen(Presentation& p) {
    setVideoMode(p, 0x13);
    // Every entry black, starting with 0 and then from the top down.
    for (int n = 0; n < 256; ++n) {
        // Runs 0, 255, 254 and so on down to 1.
        uint8_t index = uint8_t(n == 0 ? 0 : 256 - n);
        p.pc.outb(kDacWriteIndex, index);
        p.pc.outb(kDacData, 0);
        p.pc.outb(kDacData, 0);
        p.pc.outb(kDacData, 0);
    }
    enterUnchainedMode(p);
    // With all four planes enabled, these 64K addresses fill the whole 256K.
    for (uint32_t off = 0; off < 0x10000; off += 2) p.pc.writew(kVideoSegment, uint16_t(off), 0xE0E0);
    // A row offset of 40 words makes the 80 bytes a row that putPlanarPixel counts on.
    p.pc.outb(kCrtc, 0x13);
    p.pc.outb(kCrtc + 1, 0x28);
    setBorderColour(p, 255);
}

void setUpScrollerScreen(Presentation& p) {
    setVideoMode(p, 0x13);
    loadPaletteBios(p, p.layout.scrollerPalette);
}

}  // namespace kestel
