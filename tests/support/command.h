// Runs kestel2 and its tools from tests as a person runs them: a shell
// command line in a folder of the test's own, with what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace k2test {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An empty folder K2_BINARY_DIR/tests/GROUP/NAME.
inline std::filesystem::path freshDir(const std::string& group, const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(K2_BINARY_DIR) / "tests" / group / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// What a shell command line puts before a program to bound its memory to
// `kilobytes`. AddressSanitizer reserves terabytes of address space for its
// shadow before main, so under it no bound can be set and none is: the
// normal build's run of the same test holds the bound.
inline std::string memoryBound(long kilobytes) {
#if defined(__SANITIZE_ADDRESS__)
    (void)kilobytes;
    return "";
#else
    return "ulimit -v " + std::to_string(kilobytes) + " && ";
#endif
}

struct CommandResult {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line in `dir`; KESTEL2 in it stands for the program.
inline CommandResult runCommand(const std::filesystem::path& dir, const std::string& command) {
    std::string line = command;
    const std::string program = std::string(K2_BINARY_DIR) + "/kestel2";
    for (size_t at; (at = line.find("KESTEL2")) != std::string::npos;) line.replace(at, 7, program);
    std::string full = "cd '" + dir.string() + "' && { " + line + "; } >stdout.txt 2>stderr.txt";
    CommandResult r;
    int rc = std::system(full.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(dir / "stdout.txt");
    r.err = slurp(dir / "stderr.txt");
    return r;
}

}  // namespace k2test
