/*
 * Encodes 8-bit RGB pixels with libpng into a ".part" file beside the target and renames it when
 * it is complete; the overload for a Frame passes its size and pixels on.
 */
#include "app/png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace app {

bool writePng(const std::string& path, int width, int height, const uint8_t* rgb, std::string& error) {
    std::string partial = path + ".part";
    std::FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so the branch handles failed setup
    // and also a failure in the png_ calls below.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(partial.c_str());
        error = "cannot encode " + path;
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding: at width 320, row 2 starts at byte 1920.
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose writes out the last buffered bytes, so a full disk may show only here.
    bool ok = std::fclose(f) == 0;
    // The frame appears whole or not at all.
    if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool writePng(const std::string& path, const machine::Frame& frame, std::string& error) {
    return writePng(path, frame.width, frame.height, frame.rgb.data(), error);
}

}  // namespace app
