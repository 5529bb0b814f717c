/*
 * Each function here fills a register set with a call number and its arguments, raises a software
 * interrupt and reads the answer from the same registers. The DOS calls that can fail return the
 * inverse of the carry flag; the rest report no failure. Memory is passed as segment and offset,
 * so DOS and the BIOS work directly on the machine's own memory.
 */
#include "startup/services.h"

namespace kestel::services {

namespace {
// Takes the registers by value, so the answer exists only in the returned copy: a caller that
// needs AX or carry must use the result.
pc::Regs call21(pc::Pc& pc, pc::Regs r) {
    pc.interrupt(0x21, r);
    return r;
}
}  // namespace

void printString(pc::Pc& pc, pc::FarPtr text) {
    pc::Regs r;
    r.ax = 0x0900;
    r.ds = text.segment;
    r.dx = text.offset;
    call21(pc, r);
}

void exitProgram(pc::Pc& pc, uint8_t code) {
    pc::Regs r;
    r.ax = uint16_t(0x4C00 | code);
    pc.interrupt(0x21, r);
    // DOS does not come back from 4Ch; a machine that did would be broken.
    for (;;) pc.idle();
}

bool resizeBlock(pc::Pc& pc, uint16_t segment, uint16_t paragraphs) {
    pc::Regs r;
    r.ax = 0x4A00;
    r.es = segment;
    r.bx = paragraphs;
    return !call21(pc, r).carry;
}

// Sizes are in paragraphs of 16 bytes, so 0x1000 asks for 64 KB. On failure AX is an error code,
// and segment keeps its old value.
bool allocateBlock(pc::Pc& pc, uint16_t paragraphs, uint16_t& segment) {
    pc::Regs r;
    r.ax = 0x4800;
    r.bx = paragraphs;
    r = call21(pc, r);
    if (r.carry) return false;
    segment = r.ax;
    return true;
}

bool freeBlock(pc::Pc& pc, uint16_t segment) {
    pc::Regs r;
    r.ax = 0x4900;
    r.es = segment;
    return !call21(pc, r).carry;
}

bool openFile(pc::Pc& pc, pc::FarPtr name, uint16_t& handle) {
    pc::Regs r;
    r.ax = 0x3D00;
    r.ds = name.segment;
    r.dx = name.offset;
    r = call21(pc, r);
    if (r.carry) return false;
    handle = r.ax;
    return true;
}

bool seekFile(pc::Pc& pc, uint16_t handle, uint32_t position) {
    pc::Regs r;
    r.ax = 0x4200;
    r.bx = handle;
    // CX takes the high half and DX the low: position 0x12345 gives CX 1 and DX 0x2345.
    r.cx = uint16_t(position >> 16);
    r.dx = uint16_t(position);
    return !call21(pc, r).carry;
}

bool readFile(pc::Pc& pc, uint16_t handle, pc::FarPtr buffer, uint16_t count, uint16_t& got) {
    pc::Regs r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = count;
    r.ds = buffer.segment;
    r.dx = buffer.offset;
    r = call21(pc, r);
    // A short count is no failure: at the end of the file this returns true with got 0.
    got = r.carry ? 0 : r.ax;
    return !r.carry;
}

void closeFile(pc::Pc& pc, uint16_t handle) {
    pc::Regs r;
    r.ax = 0x3E00;
    r.bx = handle;
    call21(pc, r);
}

void setVideoMode(pc::Pc& pc, uint8_t mode) {
    pc::Regs r;
    r.ax = mode;
    pc.interrupt(0x10, r);
}

uint8_t displayCombination(pc::Pc& pc) {
    pc::Regs r;
    r.ax = 0x1A00;
    r.bx = 0;  // a BIOS without the function leaves the code at 0
    pc.interrupt(0x10, r);
    return r.bl();
}

void setDacBlock(pc::Pc& pc, uint16_t first, uint16_t count, pc::FarPtr rgb) {
    pc::Regs r;
    r.ax = 0x1012;
    r.bx = first;
    r.cx = count;
    r.es = rgb.segment;
    r.dx = rgb.offset;
    pc.interrupt(0x10, r);
}

void setBorder(pc::Pc& pc, uint8_t colour) {
    pc::Regs r;
    r.ax = 0x1001;
    // The colour belongs in BH: 5 becomes 0x0500.
    r.bx = uint16_t(colour << 8);
    pc.interrupt(0x10, r);
}

}  // namespace kestel::services
