// append-module: makes a kestel2 executable carry a given module. The module
// goes at the end of the file, in place of any module appended before, and
// the executable's module record says where it starts.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/media/files.h"
#include "host/module/append.h"

namespace {

const char* kHelp =
    "Usage: append-module [OPTIONS] EXECUTABLE MODULE.mod\n"
    "\n"
    "Appends a ProTracker module to a kestel2 executable, which then plays it.\n"
    "A module appended before is replaced. The executable is changed in place\n"
    "(through a link, its target) unless --output names another file.\n"
    "\n"
    "A module is taken only if kestel2's loader plays it: its signature one of\n"
    "M.K., FLT4, 6CHN, 8CHN, OCTA (or a 15-sample module without one), its song\n"
    "length at most 128 and its order list within patterns 0 to 127.\n"
    "\n"
    "  -o, --output FILE  write the result to FILE ('-' for standard output) and\n"
    "                     leave EXECUTABLE as it is\n"
    "  -f, --force        append MODULE even if kestel2's loader would not play\n"
    "                     it, or would read it as something else; says which\n"
    "  -h, --help         this text\n"
    "  -V, --version      the version\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  a file could not be read or written, or is not what it should be\n"
    "  2  bad options\n";

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine args("append-module", argc, argv);
    std::vector<std::string> files;
    std::string output, v;
    bool force = false;
    while (args.next()) {
        if (auto done = args.helpOrVersion(kHelp)) {
            return *done;
        } else if (args.flag({"--force", "-f"})) {
            force = true;
        } else if (args.option({"--output", "-o"}, v, "the name of the file to write")) {
            output = v;
        } else if (args.isOperand()) {
            files.push_back(args.arg());
        } else {
            return args.unknownOption();
        }
        if (args.failed()) return args.usageError();
    }
    if (files.size() != 2) return args.usageError("give the executable and the module");
    const std::string& exePath = files[0];
    const std::string& modPath = files[1];
    if (output.empty()) output = exePath;

    std::string error;
    std::vector<uint8_t> exe, mod;
    if (!host::readWholeFile(exePath, exe, error) || !host::readWholeFile(modPath, mod, error)) return args.failure(error);
    struct stat st {};
    if (stat(exePath.c_str(), &st) != 0) return args.failure("cannot read " + exePath);
    appendmodule::Record r;
    std::vector<std::string> warnings;
    if (!appendmodule::appendNamedModule(exe, exePath, mod, modPath, force, " (--force appends it anyway)", r, error,
                                         &warnings))
        return args.failure(error);
    for (const std::string& w : warnings) std::fprintf(stderr, "append-module: warning: %s\n", w.c_str());
    // The result replaces the executable where it is; another output gets
    // the executable's permissions.
    host::OutputFile out;
    if (!out.open(output, error, {modPath}, st.st_mode & 07777) || !out.write(exe.data(), exe.size(), error) ||
        !out.commit(error, true))
        return args.failure(error);
    std::fprintf(output == "-" ? stderr : stdout, "append-module: %s\n",
                 appendmodule::carriesLine(output == "-" ? "standard output" : output, modPath, r).c_str());
    return cli::kDone;
}
