// compose-module: writes kestel2's own module, every sample and every note
// of it made by this program.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/compose-module/song.h"

namespace {

const char* const kUsage =
    "usage: compose-module [--out FILE] [--compare FILE]\n"
    "\n"
    "Composes kestel2's own four-channel module (\"M.K.\"): synthesized drums,\n"
    "bass, lead, chords and bell, and a song built around the presentation's\n"
    "cues. The build appends assets/kestel2.mod to the program.\n"
    "\n"
    "  --out FILE      write the module to FILE (normally assets/kestel2.mod)\n"
    "  --compare FILE  compose and compare with FILE; exit status 1 if it differs\n"
    "  --help          show this text\n";

int fail(const std::string& why) {
    std::fprintf(stderr, "compose-module: %s\n", why.c_str());
    return 1;
}

int run(int argc, char** argv) {
    std::string out, compare;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if ((a == "--out" || a == "--compare") && i + 1 < argc && argv[i + 1][0]) {
            (a == "--out" ? out : compare) = argv[++i];
            continue;
        }
        std::fprintf(stderr, "compose-module: %s\nTry 'compose-module --help'.\n",
                     (a == "--out" || a == "--compare") ? (a + " needs a file name").c_str() : ("unknown option '" + a + "'").c_str());
        return 2;
    }
    if (out.empty() && compare.empty()) {
        std::fprintf(stderr, "compose-module: nothing to do: give --out or --compare\nTry 'compose-module --help'.\n");
        return 2;
    }
    std::vector<uint8_t> bytes = composer::composeModuleFile();
    if (!out.empty()) {
        std::string partial = out + ".part";
        std::FILE* f = std::fopen(partial.c_str(), "wb");
        if (!f) return fail("cannot create " + partial);
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok = std::fclose(f) == 0 && ok;
        // The module appears whole or not at all.
        if (!ok || std::rename(partial.c_str(), out.c_str()) != 0) {
            std::remove(partial.c_str());
            return fail("cannot write " + out);
        }
    }
    if (!compare.empty()) {
        std::FILE* f = std::fopen(compare.c_str(), "rb");
        if (!f) return fail("cannot open " + compare);
        std::vector<uint8_t> old;
        uint8_t buf[65536];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) old.insert(old.end(), buf, buf + got);
        std::fclose(f);
        if (old != bytes) return fail(compare + " differs from what the composer makes");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
