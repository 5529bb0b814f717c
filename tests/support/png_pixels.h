// The pixels of a PNG file, decoded: what a picture shows, whatever the
// encoder's compression settings.
#pragma once

#include <png.h>

#include <string>

namespace k2test {

// RGB rows; empty when the file cannot be read.
inline std::string pngPixels(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::string pixels(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = int(image.width);
    height = int(image.height);
    return pixels;
}

}  // namespace k2test
