/*
 * Serves the INT 10h calls: handle picks the service by AH and passes results back in the caller's
 * register struct. A mode set writes a table of register values, the DAC and, for text, the
 * glyphs, then records mode, page geometry and cursor in the BIOS data area at 400h. The cursor
 * and teletype services keep no copy of that state; they read it back from memory, so they rely on
 * a mode set having filled it, and a program that changes those bytes changes what they do.
 */
#include "machine/videobios.h"

#include <array>

#include "machine/machine.h"

namespace machine {

namespace {

// The arrays are indexed by register number, so setMode can write each in a plain loop. The
// exception is seq[0], the reset register, which goes out after the other four.
struct ModeTable {
    uint8_t misc;
    std::array<uint8_t, 5> seq;
    std::array<uint8_t, 25> crtc;
    std::array<uint8_t, 9> gc;
    std::array<uint8_t, 21> ac;
};

// The register values of IBM's VGA parameter table.
constexpr ModeTable kMode03 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

constexpr ModeTable kMode13 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

// The 16 text colours, in 6-bit components.
constexpr uint8_t kCga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},
};

// Builds the DAC entries of mode 13h: 16 text colours, 16 greys, then nine blocks of 24 hues, 216
// entries from 20h to F7h. A block's five levels set its brightness and saturation, and the wheel
// picks from them. Block 1, hue 4 lands at 20h + 24 + 4 = 3Ch and takes levels 4, 0, 4 of {1F, 27,
// 2F, 37, 3F}: 3F, 1F, 3F, a light magenta.
std::array<std::array<uint8_t, 3>, 256> defaultPalette13() {
    std::array<std::array<uint8_t, 3>, 256> p{};
    for (int i = 0; i < 16; ++i) p[i] = {kCga[i][0], kCga[i][1], kCga[i][2]};
    constexpr uint8_t grey[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                  0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    for (int i = 0; i < 16; ++i) p[16 + i] = {grey[i], grey[i], grey[i]};
    constexpr uint8_t sets[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
        {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
    };
    // The hue wheel, as indices into a block's five levels (R, G, B).
    constexpr uint8_t wheel[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
    };
    for (int block = 0; block < 9; ++block)
        for (int h = 0; h < 24; ++h)
            p[0x20 + block * 24 + h] = {sets[block][wheel[h][0]], sets[block][wheel[h][1]], sets[block][wheel[h][2]]};
    return p;  // F8h-FFh stay black
}

// Bits 2, 1 and 0 of the entry number add 2Ah to red, green and blue; bits 5, 4 and 3 add 15h. The
// attribute registers in kMode03 point into this table: text colour 6 maps to 14h, whose bits 4
// and 2 give 2A, 15, 00, the brown of kCga. Entries from 64 up stay black.
std::array<std::array<uint8_t, 3>, 256> defaultPalette03() {
    std::array<std::array<uint8_t, 3>, 256> p{};
    for (int i = 0; i < 64; ++i) {
        uint8_t r = uint8_t(((i >> 2) & 1) * 0x2A + ((i >> 5) & 1) * 0x15);
        uint8_t g = uint8_t(((i >> 1) & 1) * 0x2A + ((i >> 4) & 1) * 0x15);
        uint8_t b = uint8_t((i & 1) * 0x2A + ((i >> 3) & 1) * 0x15);
        p[i] = {r, g, b};
    }
    return p;
}

constexpr uint32_t kBda = 0x400;

}  // namespace

uint8_t VideoBios::mode() const { return m_.memoryByte(kBda + 0x49); }

void VideoBios::writeCrtc(uint8_t index, uint8_t value) {
    m_.outb(0x3D4, index);
    m_.outb(0x3D5, value);
}

// Port 3C0h takes index and data in turn, and reading 3DAh makes the next write an index. An index
// without bit 5 also cuts the palette off from the display, so callers write 20h afterwards to
// bring the picture back.
void VideoBios::writeAttribute(uint8_t index, uint8_t value) {
    m_.inb(0x3DA);
    m_.outb(0x3C0, index);
    m_.outb(0x3C0, value);
}

// Bit 7 of the request keeps video memory as it is; the other seven bits name the mode. An
// unsupported mode returns before any register or data area byte changes.
void VideoBios::setMode(uint8_t requested, bool clear) {
    uint8_t mode = requested & 0x7F;
    if (mode != 0x03 && mode != 0x13) return;  // this BIOS knows the two modes the PC needs
    const ModeTable& t = mode == 0x03 ? kMode03 : kMode13;
    Vga& vga = m_.vga();

    m_.outb(0x3C4, 0x00);
    m_.outb(0x3C5, 0x01);  // synchronous reset while the clock changes
    m_.outb(0x3C2, t.misc);
    for (uint8_t i = 1; i < 5; ++i) {
        m_.outb(0x3C4, i);
        m_.outb(0x3C5, t.seq[i]);
    }
    m_.outb(0x3C4, 0x00);
    m_.outb(0x3C5, t.seq[0]);
    writeCrtc(0x11, uint8_t(t.crtc[0x11] & 0x7F));  // unprotect 0-7 first
    // The table's 8Eh for register 11h goes out as 0Eh here, so registers 0-7 stay unlocked until
    // the full value follows the loop.
    for (uint8_t i = 0; i < 25; ++i) writeCrtc(i, i == 0x11 ? uint8_t(t.crtc[i] & 0x7F) : t.crtc[i]);
    writeCrtc(0x11, t.crtc[0x11]);
    for (uint8_t i = 0; i < 9; ++i) {
        m_.outb(0x3CE, i);
        m_.outb(0x3CF, t.gc[i]);
    }
    // One read serves the whole loop, as index and data writes alternate strictly from here on.
    m_.inb(0x3DA);
    for (uint8_t i = 0; i < 21; ++i) {
        m_.outb(0x3C0, i);
        m_.outb(0x3C0, t.ac[i]);
    }
    m_.outb(0x3C0, 0x20);  // palette address source: the display runs again
    m_.outb(0x3C6, 0xFF);

    auto palette = mode == 0x03 ? defaultPalette03() : defaultPalette13();
    // The DAC steps to the next entry after three components, so one index write covers all 768
    // bytes.
    m_.outb(0x3C8, 0);
    for (const auto& e : palette)
        for (uint8_t c : e) m_.outb(0x3C9, c);

    // Video memory as the CPU reaches it, through the window of the mode just
    // set; no time passes for memory stores.
    if (mode == 0x03) {
        // 0720h puts a space (20h) at the even byte and attribute 07h at the odd one; 8000h bytes
        // span eight pages of 1000h.
        if (!(requested & 0x80))
            for (uint32_t off = 0; off < 0x8000; off += 2) m_.writew(0xB800, uint16_t(off), 0x0720);
        loadFont(vga);
    } else if (!(requested & 0x80) && clear) {
        // Through the chained window the BIOS reaches every fourth byte of each plane.
        for (uint32_t off = 0; off < 0x10000; off += 4) m_.writed(0xA000, uint16_t(off), 0);
    }

    m_.setMemoryByte(kBda + 0x49, mode);
    m_.setMemoryWord(kBda + 0x4A, mode == 0x03 ? 80 : 40);
    m_.setMemoryWord(kBda + 0x4C, mode == 0x03 ? 0x1000 : 0xFA00);
    m_.setMemoryWord(kBda + 0x4E, 0);
    for (int p = 0; p < 8; ++p) m_.setMemoryWord(kBda + 0x50 + 2 * p, 0);
    // Start line in the high byte, end line in the low one: the same 0Dh and 0Eh that the table
    // gives CRTC registers 0Ah and 0Bh.
    m_.setMemoryWord(kBda + 0x60, mode == 0x03 ? 0x0D0E : 0);
    m_.setMemoryByte(kBda + 0x62, 0);
    m_.setMemoryWord(kBda + 0x63, 0x3D4);
    m_.setMemoryByte(kBda + 0x84, 24);
    m_.setMemoryWord(kBda + 0x85, mode == 0x03 ? 16 : 8);
    if (mode == 0x03) {
        writeCrtc(0x0E, 0);
        writeCrtc(0x0F, 0);
    }
}

// The character generator lives in plane 2, 32 bytes a glyph. The BIOS opens
// the plane as plain memory at A000h for it (the sequencer's map mask and
// memory mode, the graphics controller's read plane, mode and map) and closes
// it again; the registers' writes go over the bus without the cycles of a
// program's OUT, as the glyphs are part of the mode set's own work.
void VideoBios::loadFont(Vga& vga) {
    Bus& bus = m_.bus();
    // Saved before anything changes, because text writes through B800h need these values back.
    const uint8_t seq2 = vga.sequencer(2), seq4 = vga.sequencer(4);
    const uint8_t gc4 = vga.graphics(4), gc5 = vga.graphics(5), gc6 = vga.graphics(6);
    auto seq = [&bus](uint8_t i, uint8_t v) {
        bus.out8(0x3C4, i);
        bus.out8(0x3C5, v);
    };
    auto gc = [&bus](uint8_t i, uint8_t v) {
        bus.out8(0x3CE, i);
        bus.out8(0x3CF, v);
    };
    seq(2, 0x04);  // plane 2 alone
    seq(4, 0x06);  // sequential, no odd/even
    gc(4, 0x02);
    gc(5, 0x00);   // write mode 0, no odd/even
    gc(6, 0x04);   // A000h, 64 KB, no chaining
    // Glyph 41h, row 3 comes from font byte 41h * 16 + 3 = 413h and goes to A0000h + 41h * 32 + 3
    // = A0823h. Rows 16-31, and whole glyphs when no font is set, are filled with zeros.
    for (int c = 0; c < 256; ++c)
        for (int row = 0; row < 32; ++row)
            m_.storeByte(0xA0000 + uint32_t(c * 32 + row), (font_ && row < 16) ? (*font_)[c * 16 + row] : 0);
    seq(2, seq2);
    seq(4, seq4);
    gc(4, gc4);
    gc(5, gc5);
    gc(6, gc6);
}

// The position is stored for any page, but the hardware cursor moves only in text mode and for the
// page on display. The CRTC counts cells, not bytes, so a 1000h-byte page is 800h cells: row 2,
// column 5 of page 0 is cell 165, sent as 00h and A5h.
void VideoBios::setCursor(uint8_t page, uint8_t row, uint8_t column) {
    m_.setMemoryWord(kBda + 0x50 + 2 * (page & 7), uint16_t(row << 8 | column));
    if (mode() == 0x03 && page == m_.memoryByte(kBda + 0x62)) {
        uint16_t at = uint16_t(row * 80 + column + page * 0x800);
        writeCrtc(0x0E, uint8_t(at >> 8));
        writeCrtc(0x0F, uint8_t(at));
    }
}

// Rows are copied from the top down, so each is read before the next pass overwrites it. A row is
// 160 bytes: row 1 moves from offset 160 to 0, and the freed row 24 at 3840 gets spaces in the
// given attribute.
void VideoBios::scrollUp(uint8_t attribute) {
    for (uint32_t row = 1; row < 25; ++row)
        for (uint32_t col = 0; col < 160; ++col)
            m_.writeb(0xB800, uint16_t((row - 1) * 160 + col), m_.readb(0xB800, uint16_t(row * 160 + col)));
    for (uint32_t col = 0; col < 80; ++col) {
        m_.writeb(0xB800, uint16_t(24 * 160 + col * 2), 0x20);
        m_.writeb(0xB800, uint16_t(24 * 160 + col * 2 + 1), attribute);
    }
}

void VideoBios::teletype(uint8_t ch, uint8_t colour) {
    (void)colour;
    uint8_t page = m_.memoryByte(kBda + 0x62);
    uint16_t pos = m_.memoryWord(kBda + 0x50 + 2 * page);
    int row = pos >> 8, col = pos & 0xFF;
    bool text = mode() == 0x03;
    switch (ch) {
    case 0x07: return;  // the bell has no speaker here
    case 0x08:
        // Backspace only moves the cursor and stops at column 0; the character stays on screen.
        if (col > 0) --col;
        break;
    case 0x0A: ++row; break;
    case 0x0D: col = 0; break;
    default:
        // Only the character byte is written, so the cell keeps the attribute it had.
        if (text) m_.writeb(0xB800, uint16_t(page * 0x1000 + (row * 80 + col) * 2), ch);
        if (++col >= 80) {
            col = 0;
            ++row;
        }
        break;
    }
    if (row >= 25) {
        row = 24;
        // The attribute is read from the cursor's cell before the rows move, so the new bottom
        // line takes on the colour found there.
        if (text) scrollUp(m_.readb(0xB800, uint16_t(page * 0x1000 + (row * 80 + col) * 2 + 1)));
    }
    setCursor(page, uint8_t(row), uint8_t(col));
}

void VideoBios::handle(pc::Regs& r) {
    switch (r.ah()) {
    case 0x00:
        setMode(r.al());
        return;
    case 0x02:
        setCursor(r.bh(), r.dh(), r.dl());
        return;
    case 0x03: {
        // The stored word already has the row high and the column low, as DH and DL want it.
        uint16_t pos = m_.memoryWord(kBda + 0x50 + 2 * (r.bh() & 7));
        r.dx = pos;
        r.cx = m_.memoryWord(kBda + 0x60);
        return;
    }
    case 0x0E:
        teletype(r.al(), r.bl());
        return;
    case 0x0F:
        r.ax = uint16_t(m_.memoryByte(kBda + 0x4A) << 8 | mode());
        r.setBh(m_.memoryByte(kBda + 0x62));
        return;
    case 0x10:
        switch (r.al()) {
        // The mask keeps bit 5 out of the index; the closing 20h sets it again so that the display
        // runs.
        case 0x00: writeAttribute(uint8_t(r.bl() & 0x1F), r.bh()); m_.outb(0x3C0, 0x20); return;
        case 0x01: writeAttribute(0x11, r.bh()); m_.outb(0x3C0, 0x20); return;
        case 0x10:
            m_.outb(0x3C8, r.bl());
            m_.outb(0x3C9, r.dh());
            m_.outb(0x3C9, r.ch());
            m_.outb(0x3C9, r.cl());
            return;
        // CX counts entries of three bytes, so 256 entries read 768 bytes from ES:DX and 0 reads
        // none. The address wraps at 1 MB, not at the end of the segment.
        case 0x12: {
            m_.outb(0x3C8, r.bl());
            for (uint32_t i = 0; i < uint32_t(r.cx) * 3; ++i)
                m_.outb(0x3C9, m_.memoryByte((uint32_t(r.es) * 16 + r.dx + i) & 0xFFFFF));
            return;
        }
        case 0x15:
            m_.outb(0x3C7, r.bl());
            // The DAC yields red, green, blue in that order, so the three reads must stay in
            // sequence: DH, CH, then CL.
            r.dx = uint16_t(m_.inb(0x3C9) << 8);
            r.cx = uint16_t(m_.inb(0x3C9) << 8);
            r.cx = uint16_t(r.cx | m_.inb(0x3C9));
            return;
        case 0x17:
            m_.outb(0x3C7, r.bl());
            for (uint32_t i = 0; i < uint32_t(r.cx) * 3; ++i)
                m_.setMemoryByte((uint32_t(r.es) * 16 + r.dx + i) & 0xFFFFF, m_.inb(0x3C9));
            return;
        default: return;
        }
    case 0x1A:
        if (displayCode_ == 0) return;  // a BIOS without the function leaves everything alone
        // AL = 1Ah on return tells the caller that the function exists; other subfunctions leave
        // the registers alone.
        if (r.al() == 0x00) {
            r.setAl(0x1A);
            r.setBl(displayCode_);
            r.setBh(0x00);
        }
        return;
    default:
        return;
    }
}

}  // namespace machine
