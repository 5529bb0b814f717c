// The desktop's icon and the page's favicon as icon themes and browsers read
// them: every hicolor size, a tile with transparent corners, the favicon's
// images where its directory says.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "tools/make-assets/icon.h"

namespace {

const std::vector<makeassets::IconImage>& icons() {
    static const std::vector<makeassets::IconImage> made = makeassets::makeIcons();
    return made;
}

int alphaAt(const makeassets::IconImage& icon, int x, int y) { return icon.rgba[(size_t(y) * icon.size + x) * 4 + 3]; }

uint32_t word(const makeassets::Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// RGBA pixels of PNG bytes, as a reader gets them.
makeassets::Bytes decoded(const makeassets::Bytes& png, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    makeassets::Bytes pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = int(image.width);
    height = int(image.height);
    return pixels;
}

TEST(Icon, ComesInEveryHicolorSizeAsATileWithRoomAround) {
    std::vector<int> sizes;
    for (const auto& icon : icons()) sizes.push_back(icon.size);
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}));
    for (const auto& icon : icons()) {
        SCOPED_TRACE(icon.size);
        int n = icon.size, mid = n / 2;
        ASSERT_EQ(icon.rgba.size(), size_t(n) * n * 4);
        // The rounded corners and the margin are clear, the tile is solid.
        EXPECT_EQ(alphaAt(icon, 0, 0), 0);
        EXPECT_EQ(alphaAt(icon, n - 1, n - 1), 0);
        EXPECT_LT(alphaAt(icon, 0, mid), 255);
        if (n >= 64) {
            EXPECT_EQ(alphaAt(icon, 0, mid), 0);
        }
        EXPECT_EQ(alphaAt(icon, mid, mid), 255);
        EXPECT_EQ(alphaAt(icon, mid, 1 + n / 16), 255);
        // Clear pixels carry no colour, which some scalers would bleed in.
        for (size_t i = 0; i < icon.rgba.size(); i += 4)
            if (icon.rgba[i + 3] == 0) {
                ASSERT_EQ(icon.rgba[i] | icon.rgba[i + 1] | icon.rgba[i + 2], 0);
            }
    }
}

// The kestrel's eye ring (and cere) is what makes it a kestrel at any size:
// some pixel of every size, inside the bronze rim, is its yellow.
TEST(Icon, ShowsTheKestrelsYellowEyeAtEverySize) {
    for (const auto& icon : icons()) {
        int yellow = 0, inset = int(icon.size * (1 / 32.0 + 0.055)) + 2;
        for (int y = inset; y < icon.size - inset; ++y)
            for (int x = inset; x < icon.size - inset; ++x) {
                const uint8_t* p = &icon.rgba[(size_t(y) * icon.size + x) * 4];
                if (p[3] == 255 && p[0] > 150 && p[1] > 110 && p[2] < 90 && p[0] - p[2] > 100) ++yellow;
            }
        EXPECT_GT(yellow, 0) << icon.size;
    }
}

TEST(Icon, FilesDecodeToTheDrawnPixels) {
    std::vector<makeassets::IconFile> files = makeassets::iconFiles(icons());
    ASSERT_EQ(files.size(), icons().size() + 1);
    for (size_t i = 0; i < icons().size(); ++i) {
        EXPECT_EQ(files[i].name, "hicolor/" + std::to_string(icons()[i].size) + "x" + std::to_string(icons()[i].size) +
                                     "/apps/kestel2.png");
        int w = 0, h = 0;
        EXPECT_EQ(decoded(files[i].bytes, w, h), icons()[i].rgba) << files[i].name;
        EXPECT_EQ(w, icons()[i].size);
        EXPECT_EQ(h, icons()[i].size);
    }
    EXPECT_EQ(files.back().name, "favicon.ico");
}

TEST(Favicon, HoldsThe16_32And48PixelImagesAsPng) {
    makeassets::Bytes ico = makeassets::makeFavicon(icons());
    ASSERT_GE(ico.size(), 6u + 3 * 16);
    EXPECT_EQ(word(ico, 0), 0x00010000u) << "reserved 0, type 1 (icon)";
    ASSERT_EQ(ico[4] | ico[5] << 8, 3);
    const int sizes[] = {16, 32, 48};
    size_t end = 6 + 3 * 16;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(sizes[i]);
        const size_t e = 6 + size_t(i) * 16;
        EXPECT_EQ(ico[e], sizes[i]);
        EXPECT_EQ(ico[e + 1], sizes[i]);
        EXPECT_EQ(ico[e + 6] | ico[e + 7] << 8, 32) << "bits a pixel";
        uint32_t length = word(ico, e + 8), offset = word(ico, e + 12);
        EXPECT_EQ(offset, end) << "the images follow one another";
        ASSERT_LE(size_t(offset) + length, ico.size());
        makeassets::Bytes png(ico.begin() + offset, ico.begin() + offset + length);
        int w = 0, h = 0;
        const makeassets::IconImage* same = nullptr;
        for (const auto& icon : icons())
            if (icon.size == sizes[i]) same = &icon;
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(decoded(png, w, h), same->rgba);
        end = offset + length;
    }
    EXPECT_EQ(end, ico.size());
}

}  // namespace
