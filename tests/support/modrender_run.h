// modrender run from tests as a shell runs it, with what it printed: its
// standard output through a pipe, its standard error through a file.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace k2test {

// A name in the tests' temporary folder that no other process takes:
// `prefix` keeps one test file's names apart from another's.
inline std::string tempName(const std::string& prefix, const std::string& name) {
    return testing::TempDir() + prefix + std::to_string(getpid()) + "_" + name;
}

struct Ran {
    int status = 0;
    std::string out, err;
};

// modrender with `args` as a shell splits them; its standard error is kept
// in `errFile` while it runs, then removed.
inline Ran runModrender(const std::string& args, const std::string& errFile) {
    std::string command = std::string(K2_MODRENDER) + " " + args + " 2>" + errFile;
    Ran r;
    std::FILE* p = popen(command.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    r.status = WEXITSTATUS(pclose(p));
    std::ifstream e(errFile);
    r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    std::remove(errFile.c_str());
    return r;
}

}  // namespace k2test
