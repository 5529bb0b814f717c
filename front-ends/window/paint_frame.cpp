// paint-frame: paints a frame that kestel2 --png wrote as the window paints
// it, at the window's size, with the same painter on a software renderer:
// the pictures of the window in docs/ without a window or a display.
#include <png.h>

#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "front-ends/window/screen_painter.h"
#include "host/cli/command_line.h"
#include "host/media/png_writer.h"

namespace {

const char* kHelp =
    "Usage: paint-frame [--size WxH] FRAME.png OUT.png\n"
    "\n"
    "Paints FRAME.png, a frame that kestel2 --png wrote (320x200, or 720x400 in\n"
    "text mode), as kestel2's window paints it, and writes it to OUT.png.\n"
    "\n"
    "      --size WxH  the window's inside (default 960x720, scale 3)\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  a picture could not be read, painted or written\n"
    "  2  bad options\n";

// libpng's simplified read goes in two steps: the first takes the header, which gives the size,
// and the second decodes into a buffer the caller has sized. On failure the frame may be left half
// filled, so it is of use only after true.
bool readFrame(const std::string& path, machine::Frame& f, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = "cannot read " + path + ": " + image.message;
        return false;
    }
    // Set between the two steps, this has libpng convert whatever the file holds to three bytes a
    // pixel, and PNG_IMAGE_SIZE follows it: 320x200 gives 192000 bytes.
    image.format = PNG_FORMAT_RGB;
    f.width = int(image.width);
    f.height = int(image.height);
    // The width alone decides: 720 means text mode, and the height is not looked at.
    f.text = f.width == 720;
    f.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    // Row stride 0 means rows packed without gaps. With no background given, transparent pixels
    // blend onto the zeros already there, which is black.
    if (!png_image_finish_read(&image, nullptr, f.rgb.data(), 0, nullptr)) {
        error = "cannot read " + path + ": " + image.message;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine args("paint-frame", argc, argv);
    std::vector<std::string> files;
    std::string v;
    int w = 960, h = 720;
    while (args.next()) {
        if (auto done = args.helpOrVersion(kHelp)) {
            return *done;
        } else if (args.option({"--size"}, v, "a size like 960x720")) {
            if (std::sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || w < 320 || h < 200 || w > 8192 || h > 8192)
                args.fail("--size needs a size like 960x720, from 320x200 to 8192x8192");
        } else if (args.isOperand()) {
            files.push_back(args.arg());
        } else {
            return args.unknownOption();
        }
        if (args.failed()) return args.usageError();
    }
    if (files.size() != 2) return args.usageError("give the frame and the picture to write");
    std::string error;
    machine::Frame frame;
    if (!readFrame(files[0], frame, error)) return args.failure(error);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
    // A surface that could not be made skips this call, so one check below covers both failures.
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) return args.failure(std::string("cannot set up a renderer: ") + SDL_GetError());
    std::vector<uint8_t> rgb;
    host::Size size;
    bool ok;
    {
        // The painter's scope ends before the renderer it draws with is destroyed.
        windowed::ScreenPainter painter(renderer);
        // The first step to fail stops the chain, and its message is the one reported.
        ok = painter.paint(frame, error) && painter.readPixels(rgb, size, error) &&
             host::writePng(files[1], size.w, size.h, rgb.data(), error);
    }
    // The renderer goes first, since it draws into the surface.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return ok ? cli::kDone : args.failure(error);
}
