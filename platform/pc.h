// The PC as the presentation sees it: ports, memory, software interrupts, the
// interrupt flag and the code addresses of its own interrupt handlers. Nothing
// else of the host or of the emulator is visible to the program.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

// A real-mode far address (segment:offset).
struct FarPtr {
    uint16_t offset = 0;
    uint16_t segment = 0;

    constexpr uint32_t linear() const { return (uint32_t(segment) * 16u + offset) & 0xFFFFFu; }
    friend constexpr bool operator==(FarPtr a, FarPtr b) {
        return a.offset == b.offset && a.segment == b.segment;
    }
};

// The general and segment registers that a software interrupt reads and writes.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0;
    uint16_t ds = 0, es = 0;
    bool carry = false;

    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    uint8_t dl() const { return uint8_t(dx); }
    uint8_t dh() const { return uint8_t(dx >> 8); }
    void setAl(uint8_t v) { ax = uint16_t((ax & 0xFF00u) | v); }
    void setAh(uint8_t v) { ax = uint16_t((ax & 0x00FFu) | (unsigned(v) << 8)); }
    void setBl(uint8_t v) { bx = uint16_t((bx & 0xFF00u) | v); }
    void setBh(uint8_t v) { bx = uint16_t((bx & 0x00FFu) | (unsigned(v) << 8)); }
};

// What DOS's EXE loader leaves in the registers when it jumps to the program.
struct EntryState {
    uint16_t cs = 0, ip = 0;
    uint16_t ss = 0, sp = 0;
    uint16_t ds = 0, es = 0;  // both the segment of the program segment prefix
};

class Pc {
public:
    virtual ~Pc() = default;

    // I/O ports. Each access takes one ISA I/O cycle of virtual time; a 16-bit
    // access is one cycle too.
    virtual uint8_t inb(uint16_t port) = 0;
    virtual uint16_t inw(uint16_t port) = 0;
    virtual void outb(uint16_t port, uint8_t value) = 0;
    virtual void outw(uint16_t port, uint16_t value) = 0;

    // Reads `port` until (value & mask) == want, exactly as the loop
    //     uint64_t reads = 0;
    //     do ++reads; while ((inb(port) & mask) != want);
    // would: one I/O cycle per read, interrupts taken between reads where the
    // loop would take them. Returns the number of reads. A wait that can
    // never be satisfied never returns, as the loop would not.
    virtual uint64_t inbUntil(uint16_t port, uint8_t mask, uint8_t want) = 0;

    // One pass of a wait loop that polls a variable rather than a port: time
    // moves on to the machine's next event (a timer interrupt, a retrace, a
    // key), at least one I/O cycle, and what falls due then, an interrupt
    // included, happens before it returns. Nothing that an interrupt or the
    // front-end could change changes in the cycles it passes over.
    virtual void idle() = 0;

    // The CPU's interrupt flag.
    virtual void cli() = 0;
    virtual void sti() = 0;

    // INT n with the given registers (the video BIOS at 10h, DOS at 21h).
    virtual void interrupt(uint8_t vector, Regs& regs) = 0;

    // Memory at segment:offset, wherever it is mapped (RAM, the VGA window, ROM).
    // Memory accesses take no virtual time.
    virtual uint8_t readb(uint16_t segment, uint16_t offset) = 0;
    virtual uint16_t readw(uint16_t segment, uint16_t offset) = 0;
    virtual void writeb(uint16_t segment, uint16_t offset, uint8_t value) = 0;
    virtual void writew(uint16_t segment, uint16_t offset, uint16_t value) = 0;
    virtual void writed(uint16_t segment, uint16_t offset, uint32_t value) = 0;

    // A host pointer to `length` bytes of conventional RAM from segment:offset,
    // or nullptr when any of them lies outside conventional RAM (video memory
    // is reached only through the accessors above). Valid for the whole run.
    virtual uint8_t* ram(uint16_t segment, uint16_t offset, uint32_t length) = 0;

    // The registers as the loader left them at entry.
    virtual EntryState entryState() const = 0;

    // Declares that the program's code at `where` is `body`: an interrupt vector
    // that holds this address runs it. The body returns as IRET would.
    virtual void defineHandler(FarPtr where, std::function<void()> body) = 0;
};

}  // namespace pc
