#include "dos/dos_pc.h"

extern "C" {
extern uint16_t dosEntryCs, dosEntryDs, dosEntryEs, dosEntrySs, dosEntrySp, dosCodeSegment;
extern void (*dosTimerBody)();
void dosTimerStub();
void dosSoftwareInterrupt(dos::DosRegs* regs, uint32_t vector);
void dosRestoreGuard();
}

namespace dos {

namespace {

DosPc* handlerOwner = nullptr;

void timerBody() { handlerOwner->runHandler(); }

uint32_t linear(uint16_t segment, uint16_t offset) { return uint32_t(segment) * 16u + offset; }

// FS has base 0 and a 4 GB limit: its offsets are linear addresses, whatever
// the program's own segment is.
uint8_t peek8(uint32_t at) {
    uint8_t v;
    asm volatile("movb %%fs:(%1), %0" : "=q"(v) : "r"(at) : "memory");
    return v;
}
uint16_t peek16(uint32_t at) {
    uint16_t v;
    asm volatile("movw %%fs:(%1), %0" : "=r"(v) : "r"(at) : "memory");
    return v;
}
void poke8(uint32_t at, uint8_t v) { asm volatile("movb %0, %%fs:(%1)" : : "q"(v), "r"(at) : "memory"); }
void poke16(uint32_t at, uint16_t v) { asm volatile("movw %0, %%fs:(%1)" : : "r"(v), "r"(at) : "memory"); }
void poke32(uint32_t at, uint32_t v) { asm volatile("movl %0, %%fs:(%1)" : : "r"(v), "r"(at) : "memory"); }

bool interruptsEnabled() {
    uint32_t flags;
    asm volatile("pushfl; popl %0" : "=r"(flags));
    return flags & 0x200;
}

// Conventional memory ends where the BIOS says (its data area, 0040:0013 in KB).
uint32_t conventionalEnd() { return uint32_t(peek16(0x413)) * 1024u; }

}  // namespace

uint8_t DosPc::inb(uint16_t port) {
    uint8_t v;
    asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}

uint16_t DosPc::inw(uint16_t port) {
    uint16_t v;
    asm volatile("inw %1, %0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}

void DosPc::outb(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port) : "memory"); }

void DosPc::outw(uint16_t port, uint16_t value) { asm volatile("outw %0, %1" : : "a"(value), "Nd"(port) : "memory"); }

uint64_t DosPc::inbUntil(uint16_t port, uint8_t mask, uint8_t want) {
    uint64_t reads = 0;
    do ++reads;
    while ((inb(port) & mask) != want);
    return reads;
}

void DosPc::idle() {
    // Nothing changes what the loop polls until the next interrupt; with
    // interrupts off none would come, and the loop goes on polling.
    if (interruptsEnabled()) asm volatile("hlt" ::: "memory");
}

void DosPc::cli() { asm volatile("cli" ::: "memory"); }

void DosPc::sti() { asm volatile("sti" ::: "memory"); }

void DosPc::interrupt(uint8_t vector, pc::Regs& regs) {
    // DOS does not come back from 4Ch: the guard goes before the program does.
    if (vector == 0x21 && regs.ah() == 0x4C) dosRestoreGuard();
    DosRegs r{regs.ax, regs.bx, regs.cx, regs.dx, regs.si, regs.di, regs.bp, regs.ds, regs.es, 0};
    dosSoftwareInterrupt(&r, vector);
    regs.ax = r.ax;
    regs.bx = r.bx;
    regs.cx = r.cx;
    regs.dx = r.dx;
    regs.si = r.si;
    regs.di = r.di;
    regs.bp = r.bp;
    regs.ds = r.ds;
    regs.es = r.es;
    regs.carry = r.flags & 1;
}

uint8_t DosPc::readb(uint16_t segment, uint16_t offset) { return peek8(linear(segment, offset)); }

uint16_t DosPc::readw(uint16_t segment, uint16_t offset) { return peek16(linear(segment, offset)); }

void DosPc::writeb(uint16_t segment, uint16_t offset, uint8_t value) { poke8(linear(segment, offset), value); }

void DosPc::writew(uint16_t segment, uint16_t offset, uint16_t value) { poke16(linear(segment, offset), value); }

void DosPc::writed(uint16_t segment, uint16_t offset, uint32_t value) { poke32(linear(segment, offset), value); }

uint8_t* DosPc::ram(uint16_t segment, uint16_t offset, uint32_t length) {
    uint32_t at = linear(segment, offset);
    if (at + length > conventionalEnd()) return nullptr;
    // An offset from the program's own segment; below it the offset wraps
    // round 4 GB, which the raised limits let through.
    return reinterpret_cast<uint8_t*>(at - uint32_t(dosCodeSegment) * 16u);
}

pc::EntryState DosPc::entryState() const {
    // The image's first bytes are the entry: the header's CS:IP is image:0000.
    return pc::EntryState{dosEntryCs, 0, dosEntrySs, dosEntrySp, dosEntryDs, dosEntryEs};
}

void DosPc::defineHandler(pc::FarPtr where, std::function<void()> body) {
    // No vector holds the address yet: the program points one at it later.
    handler_ = std::move(body);
    handlerOwner = this;
    dosTimerBody = timerBody;
    // A far jump at the program's address to the stub.
    uint32_t at = where.linear();
    uint16_t stub = uint16_t(reinterpret_cast<uintptr_t>(&dosTimerStub));
    poke8(at, 0xEA);
    poke16(at + 1, stub);
    poke16(at + 3, dosCodeSegment);
}

}  // namespace dos
