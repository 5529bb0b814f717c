// append-module: makes a kestel2 executable carry a given module. The module
// goes at the end of the file, in place of any module appended before, and
// the executable's module record says where it starts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/media/files.h"
#include "host/media/signals.h"
#include "host/module/append.h"
#include "host/module/module_file.h"

namespace {

const char* kHelp =
    "Usage: append-module [OPTIONS] EXECUTABLE MODULE.mod\n"
    "\n"
    "Appends a ProTracker module to a kestel2 executable, which then plays it.\n"
    "A module appended before is replaced. The executable is changed in place\n"
    "(through a link, its target; a file of several names, hard links, where it\n"
    "is, so that every name carries the module) unless --output names another\n"
    "file. MODULE may be '-' for standard input; it is read once, and no further\n"
    "than its header says the module goes.\n"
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

// A kestel2 executable is some megabytes (ten; built with sanitizers some
// twenty): this is far more than any, and little for a machine's memory.
constexpr size_t kLargestExecutable = 64u << 20;

bool failed(const std::string& path, const char* what, std::string& error) {
    error = "cannot write " + path + ": " + std::strerror(errno) + what;
    return false;
}

// Writes `result` over the executable at `path` in place, of which the first
// `proper` bytes stay as they are but for the record. In an order that never
// leaves the record naming bytes that are not its module: the space is taken
// first, then the record says "no module", then the module goes in, then the
// record says where. Stopped in between, the executable runs without music.
bool appendInPlace(const std::string& path, const std::vector<uint8_t>& result, const appendmodule::Record& r,
                   size_t proper, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return failed(path, "", error);
    auto done = [fd](bool ok) {
        ::close(fd);
        return ok;
    };
    const char* none = "; it is as it was";
    const char* silent = "; it now carries no module (run append-module again)";
    if (result.size() > proper) {
        int rc = ::posix_fallocate(fd, off_t(proper), off_t(result.size() - proper));
        // A file system that cannot reserve space says so at the write instead.
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) {
            errno = rc;
            return done(failed(path, none, error));
        }
    }
    const size_t words = r.at + appendmodule::kTagBytes;
    const uint8_t nothing[8] = {};
    auto put = [fd](const uint8_t* data, size_t bytes, size_t at) {
        for (size_t done = 0; done < bytes;) {
            ssize_t n = ::pwrite(fd, data + done, bytes - done, off_t(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    };
    if (!put(nothing, sizeof nothing, words) || ::fdatasync(fd) != 0) return done(failed(path, none, error));
    if (!put(result.data() + proper, result.size() - proper, proper) || ::ftruncate(fd, off_t(result.size())) != 0 ||
        ::fdatasync(fd) != 0)
        return done(failed(path, silent, error));
    if (!put(result.data() + words, sizeof nothing, words) || ::fsync(fd) != 0) return done(failed(path, silent, error));
    return done(true);
}

}  // namespace

int main(int argc, char** argv) {
    // Ended by a signal while it writes, it leaves no temporary file: the
    // executable is as it was, or carries the module (in place, it may carry
    // none until append-module runs again).
    host::SignalScope signals(host::OnSignal::Abandon);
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
    std::vector<uint8_t> exe;
    if (!host::readInput(exePath, kLargestExecutable, "any kestel2 executable", exe, error)) return args.failure(error);
    struct stat st {};
    if (stat(exePath.c_str(), &st) != 0) return args.failure("cannot read " + exePath);
    // Read once (a FIFO, "-"), and no further than the module's header says it goes.
    modcheck::ModuleFile mod;
    if (!modcheck::readModuleFile(modPath, mod, error)) return args.failure(error);
    appendmodule::Record r;
    std::vector<std::string> warnings;
    if (!mod.beyondItsEnd().empty())
        warnings.push_back(mod.name + ": " + mod.beyondItsEnd() + "; only the module is appended");
    size_t proper = exe.size();
    if (appendmodule::Record old; appendmodule::findRecord(exe, old, error) && old.offset != 0) proper = old.offset;
    if (!appendmodule::appendNamedModule(exe, exePath, mod.bytes, mod.name, force, " (--force appends it anyway)", r, error,
                                         &warnings))
        return args.failure(error);
    for (const std::string& w : warnings) std::fprintf(stderr, "append-module: warning: %s\n", w.c_str());
    bool inPlace = output == exePath || host::sameFile(output, exePath);
    if (inPlace && st.st_nlink > 1) {
        // Every name of the file is to carry the module: it is changed where
        // it is, not replaced (which would leave the other names the old one).
        if (!appendInPlace(exePath, exe, r, proper, error)) return args.failure(error);
    } else {
        // The result replaces the executable where it is; another output gets
        // the executable's permissions.
        host::OutputFile out;
        if (!out.open(output, error, {modPath}, st.st_mode & 07777) || !out.write(exe.data(), exe.size(), error) ||
            !out.commit(error, true))
            return args.failure(error);
    }
    std::fprintf(output == "-" ? stderr : stdout, "append-module: %s\n",
                 appendmodule::carriesLine(output == "-" ? "standard output" : output, mod.name, r).c_str());
    return cli::kDone;
}
