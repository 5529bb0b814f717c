// PNG frames as the capture and the previews write them: whole or not at all,
// and a failure says why.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/media/png_writer.h"
#include "tests/support/png_pixels.h"

namespace {

namespace fs = std::filesystem;

TEST(PngWriter, WritesThePixelsAndLeavesNothingElse) {
    fs::path dir = fs::path(K2_BINARY_DIR) / "tests" / "png-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const uint8_t rgb[4 * 3 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    std::string error;
    ASSERT_TRUE(host::writePng((dir / "a.png").string(), 4, 3, rgb, error)) << error;
    int w = 0, h = 0;
    std::string pixels = k2test::pngPixels((dir / "a.png").string(), w, h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(pixels, std::string(reinterpret_cast<const char*>(rgb), sizeof rgb));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

TEST(PngWriter, AFailureSaysWhy) {
    const uint8_t rgb[12] = {};
    std::string error;
    EXPECT_FALSE(host::writePng("/nonexistent-folder/frame.png", 2, 2, rgb, error));
    EXPECT_EQ(error, "cannot write /nonexistent-folder/frame.png: No such file or directory");
    // A device takes the picture where it is, and says when it cannot: in
    // the error alone, with nothing of libpng's own on standard error.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host::writePng("/dev/full", 2, 2, rgb, error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

}  // namespace
