// The program's image: the bytes DOS loads behind the program segment prefix.
// The code's entry points come first; then the data that DOS and the BIOS read
// by address (the "$"-terminated messages, the file name, the header buffer)
// and the assets, which the scenes read and the fades change in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/module_layout.h"

namespace kestel {

struct ImageLayout {
    // Code offsets within the code segment (the load segment).
    static constexpr uint16_t kEntryOffset = 0x0000;
    static constexpr uint16_t kTimerInterruptOffset = 0x0100;
    static constexpr uint32_t kCodeBytes = 0x0400;

    // Data, as byte offsets from the start of the image.
    uint32_t banner = 0;
    uint32_t cardFound = 0;
    uint32_t portDigit = 0;  // the "1" of "210h" in cardFound
    uint32_t vgaFound = 0;
    uint32_t cardMissing = 0;
    uint32_t vgaMissing = 0;
    uint32_t musicNoFile = 0;      // the load failed: loadStatus 1
    uint32_t musicNotPlayable = 0;  // loadStatus 2
    uint32_t musicNoMemory = 0;     // loadStatus 3
    uint32_t heapBanner = 0;
    uint32_t heapResizeFailure = 0;
    uint32_t heapAllocateFailure = 0;
    uint32_t heapReleaseFailure = 0;
    uint32_t ownFileName = 0;
    uint32_t moduleHeader = 0;
    uint32_t openingPicture = 0;
    uint32_t openingPalette = 0;
    uint32_t pagerPicture = 0;
    uint32_t pagerPalette = 0;
    uint32_t workPalette = 0;
    uint32_t riseTable = 0;
    uint32_t fontStrip = 0;
    uint32_t pagerText = 0;
    uint32_t scrollerText = 0;
    uint32_t scrollerTextBytes = 0;
    uint32_t scrollerLogo = 0;
    uint32_t scrollerPalette = 0;
    uint32_t size = 0;
};

ImageLayout layoutImage(const std::string& banner);
std::vector<uint8_t> buildImage(const std::string& banner);

}  // namespace kestel
