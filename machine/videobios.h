// The video BIOS (INT 10h): mode sets for text mode 3 and mode 13h, teletype
// output, the cursor, the DAC and border services and the display combination
// code. It programs the VGA through its ports, as a real BIOS does, so its
// register writes take virtual time.
#pragma once

#include "machine/textfont.h"
#include "platform/pc.h"

namespace machine {

class Machine;
class Vga;

class VideoBios {
public:
    explicit VideoBios(Machine& m) : m_(m) {}

    void setFont(const TextFont& font) { font_ = &font; }
    // 0 stands for a BIOS that lacks function 1Ah.
    void setDisplayCode(uint8_t code) { displayCode_ = code; }

    void handle(pc::Regs& r);
    void setMode(uint8_t mode, bool clear = true);
    void teletype(uint8_t ch, uint8_t colour = 7);
    uint8_t mode() const;

private:
    void setCursor(uint8_t page, uint8_t row, uint8_t column);
    void loadFont(Vga& vga);
    void writeCrtc(uint8_t index, uint8_t value);
    void writeAttribute(uint8_t index, uint8_t value);
    void scrollUp(uint8_t attribute);

    Machine& m_;
    const TextFont* font_ = nullptr;
    uint8_t displayCode_ = 0x08;
};

}  // namespace machine
