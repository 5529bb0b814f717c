// keep-appended-module: the build's two steps around linking kestel2, so that
// a module a user appended to the built program stays through the next build
// and the build says so, rather than putting the project's module back in
// silence.
//
//   keep-appended-module before EXE PROJECT.mod SAVED STAMP [APPEND-MODULE]
//       before linking: if EXE carries a module that is neither PROJECT.mod
//       nor the one the build appended last (its digest in STAMP), keep a
//       copy of it in SAVED and say so, and how APPEND-MODULE puts the
//       project's module back.
//   keep-appended-module after EXE PROJECT.mod SAVED STAMP
//       after linking: append SAVED if there is one, else PROJECT.mod; STAMP
//       then holds the digest of what the build appended of its own.
//   keep-appended-module detach EXE
//       before the installed program is stripped (strip keeps only what its
//       sections hold, so it would cut the module off and leave the record
//       pointing past the end): EXE as the linker made it, to have the module
//       appended again, by append-module, once it is stripped.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/exit_status.h"
#include "host/media/files.h"
#include "host/module/append.h"

namespace {

std::string digest(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, h);
    return text;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    host::OutputFile out;
    return out.open(path, error) && out.write(bytes.data(), bytes.size(), error) && out.commit(error);
}

int fail(const std::string& why) {
    std::fprintf(stderr, "keep-appended-module: %s\n", why.c_str());
    return cli::kFailed;
}

std::vector<uint8_t> readIfThere(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string ignored;
    if (!host::readWholeFile(path, bytes, ignored)) bytes.clear();
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "detach") {
        std::string error;
        std::vector<uint8_t> exe;
        if (!host::readWholeFile(argv[2], exe, error)) return fail(error);
        if (!appendmodule::detachModule(exe, error)) return fail(std::string(argv[2]) + ": " + error);
        return writeFile(argv[2], exe, error) ? 0 : fail(error);
    }
    if (argc != 6 && argc != 7) return fail("usage: keep-appended-module before|after EXE PROJECT.mod SAVED STAMP [APPEND-MODULE], or detach EXE");
    const std::string step = argv[1], exePath = argv[2], projectPath = argv[3], savedPath = argv[4], stampPath = argv[5];
    const std::string appendModule = argc == 7 ? argv[6] : "append-module";
    std::string error;
    std::vector<uint8_t> project;
    if (!host::readWholeFile(projectPath, project, error)) return fail(error);

    if (step == "before") {
        std::vector<uint8_t> exe = readIfThere(exePath);
        appendmodule::Record r;
        if (exe.empty() || !appendmodule::findRecord(exe, r, error) || r.offset == 0) return cli::kDone;
        std::vector<uint8_t> carried(exe.begin() + r.offset, exe.end());
        std::vector<uint8_t> stamp = readIfThere(stampPath);
        if (carried == project || digest(carried) == std::string(stamp.begin(), stamp.end())) return cli::kDone;
        if (!writeFile(savedPath, carried, error)) return fail(error);
        std::printf("kestel2: %s carries a module appended to it (%zu bytes), not the project's: the build keeps it.\n"
                    "kestel2: to hear the project's music again: %s %s %s\n",
                    exePath.c_str(), carried.size(), appendModule.c_str(), exePath.c_str(), projectPath.c_str());
        return cli::kDone;
    }
    if (step == "after") {
        std::vector<uint8_t> saved = readIfThere(savedPath);
        bool own = saved.empty();
        std::vector<uint8_t> exe;
        if (!host::readWholeFile(exePath, exe, error)) return fail(error);
        if (!appendmodule::appendModule(exe, own ? project : saved, error)) return fail(exePath + ": " + error);
        if (!writeFile(exePath, exe, error)) return fail(error);
        std::remove(savedPath.c_str());
        if (own) {
            std::string d = digest(project);
            if (!writeFile(stampPath, std::vector<uint8_t>(d.begin(), d.end()), error)) return fail(error);
        } else {
            std::remove(stampPath.c_str());
        }
        return cli::kDone;
    }
    return fail("the step is 'before' or 'after', not '" + step + "'");
}
