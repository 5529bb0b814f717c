// make-image: lays out the image of KESTEL2.EXE on the host, at build time.
// The image is what the emulated PC's loader gets from the program's own
// buildImage; the layout is what layoutImage computes from the banner. The
// real-mode program gets the layout as constants instead of the code that
// computes it (which would take a sixth of its code segment), and the image
// goes into the executable as bytes.
//
// Usage: make-image BANNER IMAGE.BIN LAYOUT.CPP
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "dos/tools/write_file.h"
#include "startup/image.h"

namespace {

bool writeFile(const std::string& path, const void* bytes, size_t n) {
    if (dostools::writeWholeFile(path, bytes, n)) return true;
    std::fprintf(stderr, "make-image: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make-image BANNER IMAGE.BIN LAYOUT.CPP\n");
        return 2;
    }
    const std::string banner = argv[1];
    std::vector<uint8_t> image = kestel::buildImage(banner);
    kestel::ImageLayout layout = kestel::layoutImage(banner);

    // Every field is a 32-bit word, so the layout has the same bytes on the
    // host and in the real-mode program; the generated file checks the size.
    static_assert(std::is_trivially_copyable_v<kestel::ImageLayout>);
    static_assert(sizeof(kestel::ImageLayout) % sizeof(uint32_t) == 0);
    std::vector<uint32_t> words(sizeof layout / sizeof(uint32_t));
    std::memcpy(words.data(), &layout, sizeof layout);

    std::string source =
        "// Made by make-image (dos/tools/make_image.cpp) from the program's own layout of\n"
        "// its image, for the banner this executable is built with.\n"
        "#include <cstring>\n\n#include \"startup/image.h\"\n\nnamespace kestel {\n\n"
        "ImageLayout layoutImage(const std::string&) {\n"
        "    static_assert(sizeof(ImageLayout) == " + std::to_string(sizeof layout) +
        ", \"the image's layout changed shape: build make-image again\");\n"
        "    static const uint32_t words[] = {";
    for (size_t i = 0; i < words.size(); ++i) source += (i ? ", " : "") + std::to_string(words[i]) + "u";
    source +=
        "};\n"
        "    ImageLayout layout;\n"
        "    std::memcpy(&layout, words, sizeof layout);\n"
        "    return layout;\n"
        "}\n\n}  // namespace kestel\n";

    if (!writeFile(argv[2], image.data(), image.size())) return 1;
    if (!writeFile(argv[3], source.data(), source.size())) return 1;
    return 0;
}
