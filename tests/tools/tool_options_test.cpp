// kestel2 and every tool take their options alike: --version in the form help2man reads,
// the exit statuses in --help, "--name=value" as "--name value", and one form
// of a mistake with the pointer to --help.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Ran {
    int status = -1;
    std::string out;
};

Ran run(const std::string& command) {
    Ran r;
    std::FILE* p = popen((command + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

struct Tool {
    const char* name;
    const char* path;
    const char* valueOption;  // an option that takes a value, with one that is wrong for it
    const char* version;      // what --version says
};

class EveryTool : public testing::TestWithParam<Tool> {};

TEST_P(EveryTool, TakesOptionsAsTheOthersDo) {
    const Tool& t = GetParam();
    const std::string tool = t.path, name = t.name;
    Ran r = run(tool + " --version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(t.version) + "\n");
    r = run(tool + " -h");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: " + name + " ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nExit status:\n  0  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  2  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bad options"), std::string::npos) << r.out;
    r = run(tool + " --no-such-option");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, name + ": unknown option '--no-such-option'\nTry '" + name + " --help'.\n");
    r = run(tool + " --no-such-option=3");
    EXPECT_EQ(r.out, name + ": unknown option '--no-such-option'\nTry '" + name + " --help'.\n");
    r = run(tool + " --help=yes");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, name + ": --help takes no value\nTry '" + name + " --help'.\n");
    // The same mistake said the same way, whichever form the value takes.
    std::string option = t.valueOption;
    std::string spaced = option;
    spaced[spaced.find('=')] = ' ';
    Ran a = run(tool + " " + option), b = run(tool + " " + spaced);
    EXPECT_EQ(a.status, 2) << a.out;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(std::count(a.out.begin(), a.out.end(), '\n'), 2) << a.out;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, EveryTool,
    testing::Values(Tool{"kestel2", K2_KESTEL2, "--gus-memory=100", "kestel2 " KESTEL2_VERSION},
                    Tool{"modrender", K2_MODRENDER, "--gus-memory=100", "modrender (kestel2) " KESTEL2_VERSION},
                    Tool{"append-module", K2_APPEND_MODULE, "--output=", "append-module (kestel2) " KESTEL2_VERSION},
                    Tool{"make-assets", K2_MAKE_ASSETS, "--scale=9", "make-assets (kestel2) " KESTEL2_VERSION},
                    Tool{"compose-module", K2_COMPOSE_MODULE, "--out=", "compose-module (kestel2) " KESTEL2_VERSION}),
    [](const auto& info) {
        std::string n = info.param.name;
        n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
        return n;
    });

}  // namespace
