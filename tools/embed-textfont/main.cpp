// embed-textfont: the text mode's glyphs as C++, from a console font, for the
// build. Usage: embed-textfont FONT.psf.gz OUT.cpp
#include <cstdio>
#include <fstream>
#include <string>

#include "host/cli/exit_status.h"
#include "tools/embed-textfont/psf.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: embed-textfont FONT.psf.gz OUT.cpp\n");
        return cli::kBadUsage;
    }
    std::string error;
    auto font = embedtextfont::loadTextFont(argv[1], error);
    if (!font) {
        std::fprintf(stderr, "embed-textfont: %s (Debian's console-data package has the font)\n", error.c_str());
        return cli::kFailed;
    }
    std::string out =
        "// Made by embed-textfont from " + std::string(argv[1]) + "; do not edit.\n"
        "#include \"machine/textfont.h\"\n\n"
        "const machine::TextFont machine::kBuiltInTextFont = {\n";
    for (size_t c = 0; c < 256; ++c) {
        out += "   ";
        for (size_t row = 0; row < 16; ++row) {
            char b[8];
            std::snprintf(b, sizeof b, " 0x%02X,", (*font)[c * 16 + row]);
            out += b;
        }
        char note[16];
        std::snprintf(note, sizeof note, "  // %02zX\n", c);
        out += note;
    }
    out += "};\n";
    // Written beside and renamed, so the build never sees half a file.
    std::string temp = std::string(argv[2]) + ".part";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f << out;
        if (!f.flush()) {
            std::fprintf(stderr, "embed-textfont: cannot write %s\n", temp.c_str());
            return cli::kFailed;
        }
    }
    if (std::rename(temp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "embed-textfont: cannot write %s\n", argv[2]);
        std::remove(temp.c_str());
        return cli::kFailed;
    }
    return cli::kDone;
}
