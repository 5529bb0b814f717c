/*
 * Turns a list of byte ranges, each tied to a layout field, into the program's image. The message
 * texts are made first, the ranges over them and over the assets next, then one pass assigns
 * offsets and a second copies the bytes. Both public functions go through the same list, so equal
 * banners give equal offsets; a banner of another length moves everything behind it.
 */
#include "startup/image.h"

#include <algorithm>
#include <array>
#include <span>

#include "assets/assets.h"
#include "startup/program.h"

namespace kestel {

namespace {

std::string crlf(const std::string& s) { return s + "\r\n"; }

// The member pointer names the layout field that receives this text's offset.
struct Message {
    uint32_t ImageLayout::*field;
    std::string text;
};

// Each text ends in "$", where DOS stops printing, so the banner itself must not contain one.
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

// Everything after the code, in image order: the messages, the program's
// file name, the header buffer and the assets. The layout places each part
// and the build copies it, so the two cannot disagree.
struct Part {
    uint32_t ImageLayout::*field;
    // Borrowed, not owned: whatever the bytes belong to must outlive the part.
    std::span<const uint8_t> bytes;
};

// Static storage keeps the span over these zeros valid; they only reserve room in the image.
constexpr std::array<uint8_t, kModuleHeaderBytes> kEmptyHeader{};

std::span<const uint8_t> bytesOf(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The result points into the strings of `texts`, which must stay alive and unchanged while the
// bytes are read.
std::vector<Part> parts(const std::vector<Message>& texts) {
    std::vector<Part> all;
    for (const Message& m : texts) all.push_back({m.field, bytesOf(m.text)});
    // sizeof counts the file name's closing zero, which DOS needs to find its end: 12 bytes for 11
    // characters.
    all.insert(all.end(), {
        {&ImageLayout::ownFileName, {reinterpret_cast<const uint8_t*>(kOwnFileName), sizeof kOwnFileName}},
        {&ImageLayout::moduleHeader, kEmptyHeader},
        {&ImageLayout::openingPicture, assets::openingPicture()},
        {&ImageLayout::openingPalette, assets::openingPalette()},
        {&ImageLayout::pagerPicture, assets::pagerPicture()},
        {&ImageLayout::pagerPalette, assets::pagerPalette()},
        // The fades' changeable copy starts as the pager's palette.
        {&ImageLayout::workPalette, assets::pagerPalette()},
        {&ImageLayout::riseTable, assets::riseTable},
        {&ImageLayout::fontStrip, assets::fontStrip()},
        {&ImageLayout::pagerText, assets::pagerText()},
        {&ImageLayout::scrollerText, assets::scrollerText()},
        {&ImageLayout::scrollerLogo, assets::scrollerLogo()},
        {&ImageLayout::scrollerPalette, assets::scrollerPalette()},
    });
    return all;
}

// Parts are packed without gaps or alignment. With the banner "AB" the first text takes 7 bytes
// from 1024, so cardFound becomes 1031.
ImageLayout place(const std::vector<Part>& all) {
    ImageLayout l;
    uint32_t at = ImageLayout::kCodeBytes;
    for (const Part& part : all) {
        l.*part.field = at;
        at += uint32_t(part.bytes.size());
    }
    // Two bytes of bullet and 28 characters precede the digit, so it lies at cardFound + 30.
    // Rewording that message means changing this prefix too.
    l.portDigit = l.cardFound + 2 + uint32_t(std::string("Gravis UltraSound found at 2").size());
    l.scrollerTextBytes = uint32_t(assets::scrollerText().size());
    l.size = at;
    return l;
}

}  // namespace

ImageLayout layoutImage(const std::string& banner) { return place(parts(messages(banner))); }

std::vector<uint8_t> buildImage(const std::string& banner) {
    // Held in a local because the spans in `all` are still read by the copy at the end.
    std::vector<Message> texts = messages(banner);
    std::vector<Part> all = parts(texts);
    ImageLayout l = place(all);
    std::vector<uint8_t> image(l.size, 0);
    // The code area holds IRETs: the host code stands behind these addresses.
    std::fill(image.begin(), image.begin() + ImageLayout::kCodeBytes, uint8_t(0xCF));
    // The offsets come from these same sizes, so the copies neither overlap nor run past the
    // image.
    for (const Part& part : all) std::copy(part.bytes.begin(), part.bytes.end(), image.begin() + l.*part.field);
    return image;
}

}  // namespace kestel
