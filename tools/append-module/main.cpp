// append-module: makes a kestel2 executable carry a given module. The module
// goes at the end of the file, in place of any module appended before, and
// the executable's module record says where it starts.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/append-module/append.h"

namespace {

const char* kHelp =
    "usage: append-module EXECUTABLE MODULE.mod [--output FILE] [--force]\n"
    "\n"
    "Appends a ProTracker module to a kestel2 executable, which then plays it.\n"
    "A module appended before is replaced. The executable is changed in place\n"
    "unless --output names a new file.\n"
    "\n"
    "  --output FILE  write the result to FILE and leave EXECUTABLE as it is\n"
    "  --force        append MODULE even if it does not look like a MOD file\n"
    "  --help         this text\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written or is not what\n"
    "it should be, 2 bad options.\n";

int usage(const std::string& why) {
    std::fprintf(stderr, "append-module: %s\nTry 'append-module --help'.\n", why.c_str());
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "append-module: %s\n", why.c_str());
    return 1;
}

bool readAll(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

// The whole file under a temporary name beside it, then renamed over it, so
// that a failure half-way leaves the old file as it was.
bool writeAll(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode, std::string& error) {
    std::string temp = path + ".append-module";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = chmod(temp.c_str(), mode) == 0;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string output;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--output" || a == "-o") {
            if (i + 1 >= argc) return usage(a + " needs a file name");
            output = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return usage("give the executable and the module");
    const std::string& exePath = files[0];
    const std::string& modPath = files[1];
    if (output.empty()) output = exePath;

    std::string error;
    std::vector<uint8_t> exe, mod;
    if (!readAll(exePath, exe, error) || !readAll(modPath, mod, error)) return fail(error);
    struct stat st {};
    if (stat(exePath.c_str(), &st) != 0) return fail("cannot read " + exePath + ": " + std::strerror(errno));
    appendmodule::Record r;
    if (!appendmodule::appendNamedModule(exe, exePath, mod, modPath, force, " (--force appends it anyway)", r, error))
        return fail(error);
    if (!writeAll(output, exe, st.st_mode & 07777, error)) return fail(error);
    std::printf("append-module: %s\n", appendmodule::carriesLine(output, modPath, r).c_str());
    return 0;
}
