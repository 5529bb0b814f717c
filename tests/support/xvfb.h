// A virtual X display of the test's own, so that window tests run the same on
// a desktop, in CI and over ssh, and never open a window on someone's screen.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace k2test {

class VirtualDisplay {
public:
    // Starts Xvfb on a free display number and points DISPLAY at it, unless
    // `setDisplay` is false (a test with several displays, and threads, names
    // the display to each program it starts instead).
    bool start(std::string& error, bool setDisplay = true) {
        int fds[2];
        if (pipe(fds) != 0) {
            error = "cannot make a pipe";
            return false;
        }
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
        int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            pid_ = -1;
            error = "cannot start Xvfb (on Debian: apt-get install xvfb)";
            return false;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            error = "Xvfb started but gave no display number";
            return false;
        }
        display_ = ":" + number;
        if (setDisplay) setenv("DISPLAY", display_.c_str(), 1);
        return true;
    }

    ~VirtualDisplay() { stop(); }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        display_.clear();
    }

    const std::string& name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace k2test
