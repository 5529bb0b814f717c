// pc::Pc on a real PC under DOS: the ports are the ports, memory is the first
// megabyte through 32-bit offsets, INT 10h and 21h are the BIOS's and DOS's,
// the interrupt flag is the CPU's, and the timer handler runs behind a stub
// that gives it the program's segments and a stack of its own.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/pc.h"

namespace dos {

// What the software interrupt call takes and gives back (dos/entry.S).
struct DosRegs {
    uint16_t ax, bx, cx, dx, si, di, bp, ds, es, flags;
};

class DosPc final : public pc::Pc {
public:
    uint8_t inb(uint16_t port) override;
    uint16_t inw(uint16_t port) override;
    void outb(uint16_t port, uint8_t value) override;
    void outw(uint16_t port, uint16_t value) override;
    uint64_t inbUntil(uint16_t port, uint8_t mask, uint8_t want) override;
    void idle() override;
    void cli() override;
    void sti() override;
    void interrupt(uint8_t vector, pc::Regs& regs) override;
    uint8_t readb(uint16_t segment, uint16_t offset) override;
    uint16_t readw(uint16_t segment, uint16_t offset) override;
    void writeb(uint16_t segment, uint16_t offset, uint8_t value) override;
    void writew(uint16_t segment, uint16_t offset, uint16_t value) override;
    void writed(uint16_t segment, uint16_t offset, uint32_t value) override;
    uint8_t* ram(uint16_t segment, uint16_t offset, uint32_t length) override;
    pc::EntryState entryState() const override;
    // One handler: the program has one (the player's timer interrupt), and
    // the stub behind it is one. A second definition takes its place.
    void defineHandler(pc::FarPtr where, std::function<void()> body) override;

    // Runs the defined handler's body; the stub calls it.
    void runHandler() { handler_(); }

private:
    std::function<void()> handler_;
};

}  // namespace dos
