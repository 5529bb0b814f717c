#include "startup/image.h"

#include <algorithm>
#include <cstring>

#include "assets/assets.h"

namespace kestel {

namespace {

std::string crlf(const std::string& s) { return s + "\r\n"; }

struct Message {
    uint32_t ImageLayout::*field;
    std::string text;
};

std::vector<Message> messages(const std::string& banner) {
    const std::string bullet = "\xFE ";
    return {
        {&ImageLayout::banner, crlf(banner) + "\r\n$"},
        {&ImageLayout::cardFound, bullet + crlf("Gravis UltraSound found at 210h") + "$"},
        {&ImageLayout::vgaFound, bullet + crlf("VGA found") + "$"},
        {&ImageLayout::cardMissing, bullet + crlf("Gravis UltraSound NOT found!") + "$"},
        {&ImageLayout::vgaMissing, crlf("Sorry, you need a VGA-card to watch this!") + "$"},
        {&ImageLayout::musicNoFile, bullet + crlf("Music NOT loaded: KESTEL2.EXE did not open!") + "$"},
        {&ImageLayout::musicNotPlayable, bullet + crlf("Music NOT loaded: not a playable module!") + "$"},
        {&ImageLayout::musicNoMemory, bullet + crlf("Music NOT loaded: not enough memory!") + "$"},
        {&ImageLayout::heapBanner, crlf("Varrow's HeapManager v0.1") + "\r\n$"},
        {&ImageLayout::heapResizeFailure, crlf("Memory allocation error") + crlf("Program aborted") + "$"},
        {&ImageLayout::heapAllocateFailure, crlf("Error allocating memoryblock") + crlf("Program aborted") + "$"},
        {&ImageLayout::heapReleaseFailure, crlf("Error de-allocating memoryblock") + crlf("Program aborted") + "$"},
    };
}

}  // namespace

ImageLayout layoutImage(const std::string& banner) {
    ImageLayout l;
    uint32_t at = ImageLayout::kCodeBytes;
    for (const Message& m : messages(banner)) {
        l.*m.field = at;
        at += uint32_t(m.text.size());
    }
    l.portDigit = l.cardFound + 2 + uint32_t(std::string("Gravis UltraSound found at 2").size());
    l.ownFileName = at;
    at += 12;
    l.moduleHeader = at;
    at += kModuleHeaderBytes;
    auto place = [&at](uint32_t& field, size_t bytes) {
        field = at;
        at += uint32_t(bytes);
    };
    place(l.openingPicture, assets::kPictureBytes);
    place(l.openingPalette, assets::kPaletteBytes);
    place(l.pagerPicture, assets::kPictureBytes);
    place(l.pagerPalette, assets::kPaletteBytes);
    place(l.workPalette, assets::kPaletteBytes);
    place(l.riseTable, assets::riseTable.size());
    place(l.fontStrip, assets::kFontStripBytes);
    place(l.pagerText, assets::kPagerTextBytes);
    l.scrollerTextBytes = uint32_t(assets::scrollerText().size());
    place(l.scrollerText, l.scrollerTextBytes);
    place(l.scrollerLogo, assets::kLogoBytes);
    place(l.scrollerPalette, assets::kPaletteBytes);
    l.size = at;
    return l;
}

std::vector<uint8_t> buildImage(const std::string& banner) {
    ImageLayout l = layoutImage(banner);
    std::vector<uint8_t> image(l.size, 0);
    // The code area holds IRETs: the host code stands behind these addresses.
    std::fill(image.begin(), image.begin() + ImageLayout::kCodeBytes, uint8_t(0xCF));
    for (const Message& m : messages(banner)) std::memcpy(&image[l.*m.field], m.text.data(), m.text.size());
    std::memcpy(&image[l.ownFileName], "KESTEL2.EXE", 12);
    auto copy = [&image](uint32_t at, std::span<const uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + at);
    };
    copy(l.openingPicture, assets::openingPicture());
    copy(l.openingPalette, assets::openingPalette());
    copy(l.pagerPicture, assets::pagerPicture());
    copy(l.pagerPalette, assets::pagerPalette());
    copy(l.workPalette, assets::pagerPalette());
    copy(l.riseTable, assets::riseTable);
    copy(l.fontStrip, assets::fontStrip());
    copy(l.pagerText, assets::pagerText());
    copy(l.scrollerText, assets::scrollerText());
    copy(l.scrollerLogo, assets::scrollerLogo());
    copy(l.scrollerPalette, assets::scrollerPalette());
    return image;
}

}  // namespace kestel
