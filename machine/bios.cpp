/*
 * Acts as the PC's BIOS: power-on fills the interrupt vectors and the data area at 0x400, the
 * timer and keyboard handlers update that area, and handle answers calls from it. The clock and
 * key ring live in the machine's memory, so direct writes there change them too.
 */
#include "machine/bios.h"

#include "machine/machine.h"

namespace machine {

namespace {
constexpr uint32_t kTickCount = 0x46C;        // 32-bit, 18.2 a second
constexpr uint32_t kMidnight = 0x470;
constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr uint32_t kKeyHead = 0x41A, kKeyTail = 0x41C, kKeyStart = 0x480, kKeyEnd = 0x482;
}  // namespace

void SystemBios::powerOn(uint8_t displayCode) {
    for (uint32_t v = 0; v < 256; ++v) {
        // Offset word first, then segment; the writes after the loop replace offsets only and rely
        // on kSegment being set here.
        m_.setMemoryWord(v * 4, kIretOffset);
        m_.setMemoryWord(v * 4 + 2, kSegment);
    }
    m_.setMemoryWord(0x08 * 4, kTimerOffset);
    m_.setMemoryWord(0x09 * 4, kKeyboardOffset);
    m_.setMemoryWord(0x10 * 4, 0xF065);
    // The data area.
    m_.setMemoryWord(0x410, 0x0021);  // equipment: 80x25 colour, one diskette
    // Head equal to tail means empty. Offsets count from 0x400; the ring's 16 words hold 15 keys.
    m_.setMemoryWord(kKeyHead, 0x001E);
    m_.setMemoryWord(kKeyTail, 0x001E);
    m_.setMemoryWord(kKeyStart, 0x001E);
    m_.setMemoryWord(kKeyEnd, 0x003E);
    m_.setMemoryWord(kTickCount, 0);
    m_.setMemoryWord(kTickCount + 2, 0);
    m_.setMemoryByte(0x48A, displayCode);
    // A BIOS signature and model byte where programs look for them.
    m_.setMemoryByte(0xFFFFE, 0xFC);
}

bool SystemBios::handle(uint8_t vector, pc::Regs& r, uint32_t conventionalBytes) {
    switch (vector) {
    case 0x12: r.ax = uint16_t(conventionalBytes / 1024); return true;
    case 0x1A:
        if (r.ah() == 0x00) {
            uint32_t t = tickCount();
            r.cx = uint16_t(t >> 16);
            r.dx = uint16_t(t);
            r.setAl(m_.memoryByte(kMidnight));
            // Cleared on reading, so each midnight is reported once.
            m_.setMemoryByte(kMidnight, 0);
        }
        return true;
    default: return false;
    }
}

uint32_t SystemBios::tickCount() const {
    return uint32_t(m_.memoryWord(kTickCount)) | uint32_t(m_.memoryWord(kTickCount + 2)) << 16;
}

void SystemBios::timer() {
    uint32_t ticks = tickCount() + 1;
    if (ticks >= kTicksPerDay) {
        ticks = 0;
        m_.setMemoryByte(kMidnight, 1);
    }
    m_.setMemoryWord(kTickCount, uint16_t(ticks));
    m_.setMemoryWord(kTickCount + 2, uint16_t(ticks >> 16));
    // End of interrupt: without it the controller holds back further timer interrupts.
    m_.outb(0x20, 0x20);
}

void SystemBios::keyboard() {
    uint8_t code = m_.inb(0x60);
    // Key releases have bit 7 set and are not stored.
    if (code < 0x80 && code != 0) {
        uint16_t head = m_.memoryWord(kKeyHead), tail = m_.memoryWord(kKeyTail);
        uint16_t next = uint16_t(tail + 2);
        if (next >= m_.memoryWord(kKeyEnd)) next = m_.memoryWord(kKeyStart);
        // A full ring drops the new key.
        if (next != head) {
            // Scan code high, character byte zero: 0x01 is stored as 0x0100.
            m_.setMemoryWord(0x400u + tail, uint16_t(code << 8));
            m_.setMemoryWord(kKeyTail, next);
        }
    }
    m_.outb(0x20, 0x20);
}

}  // namespace machine
