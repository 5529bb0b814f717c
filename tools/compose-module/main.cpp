// compose-module: writes kestel2's own module, every sample and every note
// of it made by this program.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/media/files.h"
#include "tools/compose-module/song.h"

namespace {

const char* const kUsage =
    "Usage: compose-module [--out FILE] [--compare FILE]\n"
    "\n"
    "Composes kestel2's own four-channel module (\"M.K.\"): synthesized drums,\n"
    "bass, lead, chords and bell, and a song built around the presentation's\n"
    "cues. The build appends assets/kestel2.mod to the program.\n"
    "\n"
    "  -o, --out FILE      write the module to FILE (normally assets/kestel2.mod;\n"
    "                      '-' for standard output)\n"
    "      --compare FILE  compose and compare with FILE\n"
    "  -h, --help          this text\n"
    "  -V, --version       the version\n"
    "\n"
    "Exit status:\n"
    "  0  done (and FILE is the same, with --compare)\n"
    "  1  a file could not be read or written, or differs from what the\n"
    "     composer makes\n"
    "  2  bad options\n";

// Hands back the exit status so that a caller can report and leave in one statement.
int fail(const std::string& why) {
    std::fprintf(stderr, "compose-module: %s\n", why.c_str());
    return cli::kFailed;
}

// Options are all read before anything is composed, so a bad one ends the run with no file
// touched.
int run(int argc, char** argv) {
    cli::CommandLine args("compose-module", argc, argv);
    std::string out, compare;
    while (args.next()) {
        // The calls for --out and --compare store the value themselves, which is why their
        // branches are empty; they must stay in the chain, or the options would count as unknown.
        if (auto done = args.helpOrVersion(kUsage)) {
            return *done;
        } else if (args.option({"--out", "-o"}, out, "a file name")) {
        } else if (args.option({"--compare"}, compare, "a file name")) {
        } else if (args.isOperand()) {
            return args.usageError("compose-module takes no file names but through --out and --compare ('" + args.arg() + "')");
        } else {
            return args.unknownOption();
        }
        // Asked after each argument, so a mistake in an option's value stops the run before the
        // next argument is read.
        if (args.failed()) return args.usageError();
    }
    if (out.empty() && compare.empty()) return args.usageError("nothing to do: give --out or --compare");
    // Composed once, so --out and --compare work on the same bytes. Writing comes first: with one
    // FILE for both, the comparison reads back what was just written.
    std::vector<uint8_t> bytes = composer::composeModuleFile();
    std::string error;
    if (!out.empty()) {
        // The module appears whole or not at all.
        host::OutputFile file;
        if (!file.open(out, error) || !file.write(bytes.data(), bytes.size(), error) || !file.commit(error))
            return fail(error);
    }
    if (!compare.empty()) {
        std::vector<uint8_t> old;
        // An unreadable file and a differing one both end with kFailed; only the message tells
        // them apart.
        if (!host::readWholeFile(compare, old, error)) return fail(error);
        if (old != bytes) return fail(compare + " differs from what the composer makes");
    }
    return cli::kDone;
}

}  // namespace

// Turns a standard exception, such as a failed allocation, into a message and the failure status
// instead of an abort.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
