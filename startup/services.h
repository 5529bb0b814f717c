// The DOS and video BIOS calls the program makes, each one software interrupt.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace kestel::services {

// INT 21h
void printString(pc::Pc& pc, pc::FarPtr text);                            // 09h
[[noreturn]] void exitProgram(pc::Pc& pc, uint8_t code);                  // 4Ch
bool resizeBlock(pc::Pc& pc, uint16_t segment, uint16_t paragraphs);      // 4Ah
bool allocateBlock(pc::Pc& pc, uint16_t paragraphs, uint16_t& segment);   // 48h
bool freeBlock(pc::Pc& pc, uint16_t segment);                             // 49h
bool openFile(pc::Pc& pc, pc::FarPtr name, uint16_t& handle);             // 3Dh, read only
bool seekFile(pc::Pc& pc, uint16_t handle, uint32_t position);            // 42h, from the start
bool readFile(pc::Pc& pc, uint16_t handle, pc::FarPtr buffer, uint16_t count, uint16_t& got);  // 3Fh
void closeFile(pc::Pc& pc, uint16_t handle);                              // 3Eh

// INT 10h
void setVideoMode(pc::Pc& pc, uint8_t mode);                              // 00h
uint8_t displayCombination(pc::Pc& pc);                                   // 1Ah/00h: active code, 0 if none
void setDacBlock(pc::Pc& pc, uint16_t first, uint16_t count, pc::FarPtr rgb);  // 10h/12h
void setBorder(pc::Pc& pc, uint8_t colour);                               // 10h/01h

}  // namespace kestel::services
