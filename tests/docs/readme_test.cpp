// The README's commands, every one, run in the order written from a copy of
// the source folder: what a new user types works once the programs are built.
// The commands that open a window run on a virtual display and are still
// showing the presentation when they are stopped. The make commands build and
// test all this and are not run from here, nor is the server of the page that
// `make web` builds: the page's own tests serve it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> readmeCommands() {
    std::ifstream in(fs::path(K2_SOURCE_DIR) / "README.md");
    std::vector<std::string> commands;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("    ", 0) != 0 || line.find_first_not_of(' ') == std::string::npos) continue;
        std::string command = line.substr(4);
        if (size_t hash = command.find("  #"); hash != std::string::npos) command.resize(hash);
        while (!command.empty() && command.back() == ' ') command.pop_back();
        if (command.rfind("make ", 0) == 0 || command.find("http.server") != std::string::npos) continue;
        commands.push_back(command);
    }
    return commands;
}

bool opensAWindow(const std::string& command) {
    std::istringstream words(command);
    std::string program;
    words >> program;
    return program.size() >= 7 && program.compare(program.size() - 7, 7, "kestel2") == 0 &&
           command.find("--headless") == std::string::npos && command.find("--help") == std::string::npos;
}

// modrender with nothing to write plays the module through the sound device
// until the song ends.
bool plays(const std::string& command) {
    std::istringstream words(command);
    std::string program, word;
    words >> program;
    if (program.size() < 9 || program.compare(program.size() - 9, 9, "modrender") != 0) return false;
    while (words >> word)
        if (word == "-o" || word == "--info" || word == "--trace" || word == "--stems" || word == "--help") return false;
    return true;
}

TEST(Readme, EveryCommandWorksInTheOrderWritten) {
    std::vector<std::string> commands = readmeCommands();
    ASSERT_GE(commands.size(), 15u) << "the README's commands were not found";
    fs::path dir = fs::path(K2_BINARY_DIR) / "tests" / "readme";
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    // The parts of the source folder the commands read and write, the build as it is.
    for (const char* part : {"assets", "docs", "scripts"})
        fs::copy(fs::path(K2_SOURCE_DIR) / part, dir / part, fs::copy_options::recursive);
    fs::create_directory_symlink(K2_BINARY_DIR, dir / "build");
    k2test::VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(error)) << error;
    // A command's /tmp is the test's own: runs of this test in other builds
    // on the machine at the same time would write the same files.
    fs::create_directories(dir / "tmp");
    for (std::string command : commands) {
        const std::string own = " " + (dir / "tmp").string() + "/";
        for (size_t at = 0; (at = command.find(" /tmp/", at)) != std::string::npos; at += own.size())
            command.replace(at, 6, own);
        bool window = opensAWindow(command), playing = plays(command);
        // A window runs until it is closed, and a song plays to its end: here
        // they are stopped after a while. The test machine may have no sound
        // card: SDL's disk driver takes the sound at a sound card's pace.
        // HOME is the test's own, before the command's ~ is expanded.
        std::string line = "cd '" + dir.string() + "' && export HOME='" + (dir / "home").string() + "' && " +
                           (playing ? "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null " : "") +
                           (window || playing ? "timeout 4 " : "") + command + " >last.out 2>last.err";
        int rc = std::system(line.c_str());
        int status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        std::ifstream err(dir / "last.err");
        std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        if (window)
            EXPECT_EQ(status, 124) << command << ": the window did not stay up\n" << said;
        else if (playing)
            EXPECT_EQ(status, 124) << command << ": the song did not play on\n" << said;
        else
            EXPECT_EQ(status, 0) << command << "\n" << said;
    }
    // What the commands were for is there.
    for (const char* made : {"run.mkv", "out/frame-000100.png", "song.mod", "song.wav", "lead.flac", "my-kestel2", "kestel2.wav",
                             "home/.local/bin/kestel2", "home/.local/share/man/man1/modrender.1.gz"})
        EXPECT_TRUE(fs::exists(dir / made)) << made;
}

// The manual pages' examples are the README's commands as an installed
// program is typed (its name alone, kestel2 found on the PATH), and each page
// refers to the other two programs.
TEST(Readme, TheManualPagesExamplesAreItsCommands) {
    std::set<std::string> readme;
    for (std::string command : readmeCommands()) {
        std::string program = command.substr(0, command.find(' '));
        if (program.rfind("build/", 0) == 0) command = program.substr(program.rfind('/') + 1) + command.substr(program.size());
        for (size_t at; (at = command.find(" build/kestel2 ")) != std::string::npos;)
            command.replace(at, 15, " $(command -v kestel2) ");
        readme.insert(command);
    }
    const std::map<std::string, std::vector<std::string>> others = {
        {"kestel2", {"modrender (1)", "append\\-module (1)", "dosbox (1)"}},
        {"modrender", {"kestel2 (6)", "append\\-module (1)"}},
        {"append-module", {"kestel2 (6)", "modrender (1)"}}};
    for (const auto& [program, seeAlso] : others) {
        std::ifstream in(fs::path(K2_SOURCE_DIR) / "packaging" / "man" / (program + ".h2m"));
        ASSERT_TRUE(in) << program << ".h2m";
        std::string section, seen;
        int examples = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.size() > 2 && line.front() == '[') section = line;
            if (section == "[SEE ALSO]") seen += line + "\n";
            if (section != "[EXAMPLES]" || line.rfind(".B ", 0) != 0) continue;
            std::string command = line.substr(3);
            for (size_t at; (at = command.find("\\-")) != std::string::npos;) command.erase(at, 1);
            EXPECT_TRUE(readme.count(command)) << program << "'s manual page shows '" << command
                                               << "', which the README does not";
            ++examples;
        }
        EXPECT_GE(examples, 2) << program;
        for (const std::string& other : seeAlso)
            EXPECT_NE(seen.find(".BR " + other), std::string::npos) << program << "'s SEE ALSO lacks " << other;
    }
}

}  // namespace
