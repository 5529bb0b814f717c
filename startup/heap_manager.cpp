#include "startup/heap_manager.h"

#include "startup/program.h"
#include "startup/services.h"
#include "vga/vga.h"

namespace kestel {

namespace {

[[noreturn]] void abortProgram(Presentation& p, uint32_t failureText) {
    // The program is about to end: its timer handler must not stay behind the
    // vector, and the keyboard line must be open again for DOS.
    if (p.player.running) stopPlayer(p);
    if (p.startup.interruptsMasked) {
        p.pc.outb(0x21, 0x00);
        p.startup.interruptsMasked = false;
    }
    setVideoMode(p, 0x03);
    services::printString(p.pc, p.far(p.layout.heapBanner));
    services::printString(p.pc, p.far(failureText));
    services::exitProgram(p.pc, 0);
}

}  // namespace

void HeapManager::resizeBlock(Presentation& p, uint16_t segment, uint16_t paragraphs) {
    if (!services::resizeBlock(p.pc, segment, paragraphs)) abortProgram(p, p.layout.heapResizeFailure);
}

uint16_t HeapManager::allocateBlock(Presentation& p, uint16_t paragraphs) {
    uint16_t segment = 0;
    if (!services::allocateBlock(p.pc, paragraphs, segment)) abortProgram(p, p.layout.heapAllocateFailure);
    return segment;
}

void HeapManager::freeBlock(Presentation& p, uint16_t segment) {
    if (!services::freeBlock(p.pc, segment)) abortProgram(p, p.layout.heapReleaseFailure);
}

}  // namespace kestel
