// HeapManager: whole DOS memory blocks, and an orderly abort of the program
// when DOS refuses one. Callers never see a failure.
#pragma once

#include <cstdint>

namespace kestel {

struct Presentation;

namespace HeapManager {
void resizeBlock(Presentation& p, uint16_t segment, uint16_t paragraphs);
uint16_t allocateBlock(Presentation& p, uint16_t paragraphs);
void freeBlock(Presentation& p, uint16_t segment);
}  // namespace HeapManager

}  // namespace kestel
