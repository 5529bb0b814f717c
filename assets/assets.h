// The presentation's pictures, palettes, glyphs, texts and logo, as blocks of
// bytes in exactly the formats the scenes read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestel::assets {

inline constexpr size_t kPictureBytes = 320 * 200;
inline constexpr size_t kPaletteBytes = 256 * 3;
inline constexpr size_t kFontStripBytes = 320 * 14;
inline constexpr size_t kPagerTextBytes = 9 * 23 * 15;
inline constexpr size_t kLogoWidth = 198, kLogoHeight = 75;
inline constexpr size_t kLogoBytes = kLogoWidth * kLogoHeight;

std::span<const uint8_t> openingPicture();
std::span<const uint8_t> openingPalette();
std::span<const uint8_t> pagerPicture();
std::span<const uint8_t> pagerPalette();
std::span<const uint8_t> fontStrip();
std::span<const uint8_t> pagerText();
std::span<const uint8_t> scrollerText();  // zero-terminated lines, then "@"
std::span<const uint8_t> scrollerLogo();
std::span<const uint8_t> scrollerPalette();

// How far the figure has risen, frame by frame: close to 199 x sin(90 deg x i / 128).
inline constexpr std::array<uint8_t, 128> riseTable = {
    0,   2,   5,   7,   10,  12,  15,  17,  19,  22,  24,  27,  29,  32,  34,  36,  39,  41,  44,
    46,  48,  51,  53,  55,  58,  60,  63,  65,  67,  69,  72,  74,  76,  78,  81,  83,  85,  87,
    89,  92,  94,  96,  98,  100, 102, 104, 107, 109, 111, 113, 115, 117, 119, 121, 122, 124, 126,
    128, 130, 132, 134, 136, 137, 139, 141, 143, 144, 146, 148, 149, 151, 152, 154, 155, 157, 159,
    160, 161, 163, 164, 166, 167, 168, 170, 171, 172, 173, 174, 176, 177, 178, 179, 180, 181, 182,
    183, 184, 185, 186, 187, 188, 188, 189, 190, 191, 191, 192, 193, 193, 194, 194, 195, 195, 196,
    196, 197, 197, 197, 198, 198, 198, 198, 199, 199, 199, 199, 199, 199,
};

}  // namespace kestel::assets
