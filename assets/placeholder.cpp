// Stand-in assets of the right formats, until the generated ones are embedded.
#include <vector>

#include "assets/assets.h"

namespace kestel::assets {

namespace {

// Each colour is three equal bytes from 0 to 63, the index divided by four: entry 200 becomes 50,
// entry 255 becomes 63.
std::vector<uint8_t> makePalette(bool pager) {
    std::vector<uint8_t> p(kPaletteBytes, 0);
    for (int i = 0; i < 256; ++i) {
        uint8_t v = uint8_t(i >> 2);
        p[i * 3] = v;
        p[i * 3 + 1] = v;
        p[i * 3 + 2] = v;
    }
    if (pager) {
        for (int c : {0}) p[c * 3] = p[c * 3 + 1] = p[c * 3 + 2] = 63;
        for (int c : {224, 255}) p[c * 3] = p[c * 3 + 1] = p[c * 3 + 2] = 0;
        // Entries 144 to 159 repeat the greys of 112 to 127 (28 to 31), so adding 32 to a pixel in
        // that range leaves its colour unchanged.
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 3; ++k) p[(144 + i) * 3 + k] = p[(112 + i) * 3 + k];
    } else {
        p[255 * 3] = p[255 * 3 + 1] = p[255 * 3 + 2] = 63;
    }
    return p;
}

}  // namespace

std::span<const uint8_t> openingPicture() {
    // Built on the first call and kept in a static, because the returned span only points at the
    // bytes; the other getters do the same.
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(kPictureBytes, 255);
        // A 200 by 40 block whose values step up every four pixels, from 16 at x = 60 to 65 at x =
        // 259.
        for (int y = 80; y < 120; ++y)
            for (int x = 60; x < 260; ++x) v[y * 320 + x] = uint8_t(16 + (x - 60) / 4);
        return v;
    }();
    return d;
}
std::span<const uint8_t> openingPalette() {
    static const std::vector<uint8_t> d = makePalette(false);
    return d;
}
std::span<const uint8_t> pagerPicture() {
    static const std::vector<uint8_t> d = [] {
        // 224 is black in pagerPalette(), so only the left 140 columns show, in values 120 to 127.
        std::vector<uint8_t> v(kPictureBytes, 224);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 140; ++x) v[y * 320 + x] = uint8_t(120 + ((x + y) & 7));
        return v;
    }();
    return d;
}
std::span<const uint8_t> pagerPalette() {
    static const std::vector<uint8_t> d = makePalette(true);
    return d;
}
std::span<const uint8_t> fontStrip() {
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(kFontStripBytes, 0);
        for (int cell = 0; cell < 47; ++cell) {
            // Forty 8-pixel cells fill a band seven rows high (2240 = 7 * 320); cell 46 lands in
            // band 1, column 6.
            int band = cell / 40, k = cell % 40;
            for (int y = 1; y < 6; ++y) v[2240 * band + 8 * k + 320 * y + 1 + (y % 5)] = 1;
        }
        return v;
    }();
    return d;
}
std::span<const uint8_t> pagerText() {
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(kPagerTextBytes, ' ');
        return v;
    }();
    return d;
}
std::span<const uint8_t> scrollerText() {
    // The second zero ends an empty line.
    static const std::vector<uint8_t> d = {'k', 'e', 's', 't', 'e', 'l', '2', 0, 0, '@'};
    return d;
}
std::span<const uint8_t> scrollerLogo() {
    static const std::vector<uint8_t> d(kLogoBytes, 48);
    return d;
}
std::span<const uint8_t> scrollerPalette() {
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> p = makePalette(false);
        p[0] = p[1] = p[2] = 0;
        p[3] = p[4] = p[5] = 45;
        p[6] = p[7] = p[8] = 0;
        // Every logo pixel is 48, so this turns the whole logo black instead of grey 12.
        p[48 * 3] = p[48 * 3 + 1] = p[48 * 3 + 2] = 0;
        return p;
    }();
    return d;
}

}  // namespace kestel::assets
