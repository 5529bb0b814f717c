/*
 * Encodes 8-bit pixels as PNG through libpng, into a file or a byte vector. Both ways share
 * encode(), which hands libpng a Sink that says where the bytes go. The file way commits its
 * OutputFile only after encode() succeeds; on an earlier return the destructor discards the
 * temporary.
 */
#include "host/media/png_writer.h"

#include <png.h>

#include "host/media/files.h"

namespace host {

namespace {

// Where libpng's bytes go, and the first write that failed.
struct Sink {
    OutputFile* out = nullptr;  // or, without a file, into bytes
    std::vector<uint8_t>* bytes = nullptr;
    std::string error;
};

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
    Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (!sink->error.empty()) return;
    // A failed file write leaves its reason in the sink, then png_error jumps back to the setjmp
    // in encode() and does not return here.
    if (sink->bytes)
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    else if (!sink->out->write(data, length, sink->error))
        png_error(png, "write failed");
}

// With a null flush function libpng would fall back on its own, which takes the io pointer for a
// FILE*; here it is a Sink.
void flushNothing(png_structp) {}

// libpng's own handlers print every failure to standard error; the writer
// says its one reason itself.
[[noreturn]] void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

bool encode(Sink& sink, int width, int height, int channels, const uint8_t* pixels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng errors after this point land here a second time; png and info are not changed after
    // setjmp, so both still hold what must be freed.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, writeBytes, flushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding: at width 640 with 3 channels, row 2 starts at byte 3840.
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * size_t(width) * size_t(channels)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePng(const std::string& path, int width, int height, const uint8_t* rgb, std::string& error) {
    // The frame appears whole or not at all, wherever the name leads.
    OutputFile out;
    Sink sink;
    sink.out = &out;
    if (!out.open(path, error)) return false;
    if (!encode(sink, width, height, 3, rgb)) {
        // An empty sink error means libpng itself gave up, for instance on a zero width.
        error = sink.error.empty() ? "cannot encode " + path : sink.error;
        return false;
    }
    return out.commit(error);
}

bool encodePng(int width, int height, int channels, const uint8_t* pixels, std::vector<uint8_t>& png) {
    png.clear();
    Sink sink;
    sink.bytes = &png;
    return encode(sink, width, height, channels, pixels);
}

bool writePng(const std::string& path, const machine::Frame& frame, std::string& error) {
    return writePng(path, frame.width, frame.height, frame.rgb.data(), error);
}

}  // namespace host
