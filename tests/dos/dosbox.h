// KESTEL2.EXE in DOSBox, driven as a person drives it: a virtual display of
// its own, keys typed into DOSBox's window, screenshots through DOSBox's
// capture key (ctrl+F5), and the sound DOSBox plays written to a file by
// SDL's disk audio driver. Only the project's own executable runs in it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/png_pixels.h"
#include "tests/support/xvfb.h"

namespace k2dos {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// This process's environment with DISPLAY set: the tests' threads each talk
// to a display of their own, so none of them changes the environment.
inline std::vector<std::string> environmentFor(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    return env;
}

inline std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// A program run with its arguments, not through a shell, on `display`; its
// output to `out`.
inline int runProgram(const std::string& display, const std::vector<std::string>& argv,
                      const fs::path& out = "/dev/null") {
    std::vector<std::string> env = environmentFor(display);
    std::vector<char*> envp = pointers(env);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A screenshot: its RGB pixels, or none when it could not be read.
struct Shot {
    int width = 0, height = 0;
    std::string rgb;
    double seconds = 0;  // since DOSBox started
    std::string file;    // its name in the captures folder
    bool graphics() const { return width == 320 && height == 200; }
    // Text mode: 80 columns of 8 or 9 pixels, 25 rows of 16.
    bool text() const { return (width == 640 || width == 720) && height == 400; }
};

struct DosBoxSetup {
    bool card = true;
    uint16_t port = 0x240;
    // A DOSBox command before the program: LOADFIX -N takes N KB away.
    std::string before;
    // No program: the screen cleared and the prompt, to hold a run's last
    // screen against.
    bool promptOnly = false;
};

class DosBox {
public:
    // The folder holds the config, drive C (the executable and a batch file
    // that runs it and records its exit code), the captures and the sound.
    DosBox(const fs::path& dir, const fs::path& exe, const DosBoxSetup& setup) : dir_(dir) {
        fs::create_directories(dir / "c");
        fs::create_directories(dir / "captures");
        fs::copy_file(exe, dir / "c" / "KESTEL2.EXE", fs::copy_options::overwrite_existing);
        std::string port = hex(setup.port);  // "240"
        std::ofstream conf(dir / "dosbox.conf");
        // Only the keys the walk types reach the PC. DOSBox passes a key that
        // starts one of its own functions on to the PC as well: CTRL of the
        // screenshot key (ctrl+F5) would fill the keyboard controller's
        // buffer, which the program reads only once every 21 frames while a
        // page is up, and push the walk's keys out of it.
        std::ofstream map(dir / "keys.map");
        map << "key_esc \"key 27\"\nkey_enter \"key 13\"\nkey_space \"key 32\"\n"
            << "mod_1 \"key 306\" \"key 305\"\nhand_scrshot \"key 286 mod1\"\n";
        conf << "[sdl]\noutput=surface\nusescancodes=false\nmapperfile=" << (dir / "keys.map").string() << "\n"
             << "[dosbox]\ncaptures=" << (dir / "captures").string() << "\nmemsize=16\n"
             << "[render]\nframeskip=0\n"
             << "[cpu]\ncore=dynamic\ncycles=max\n"
             // 2048 frames at 32000 Hz are 64 ms, the pause SDL's disk writer
             // is told to make after each block. DOSBox matches its mixer's
             // rate to the pace the sound is taken at, and the writer's own
             // time comes on top of the pause: the longer the block, the less.
             << "[mixer]\nrate=32000\nblocksize=2048\nprebuffer=100\n"
             << "[gus]\ngus=" << (setup.card ? "true" : "false") << "\ngusbase=" << port
             << "\ngusirq=5\ngusdma=3\nultradir=C:\\ULTRASND\n"
             << "[sblaster]\nsbtype=none\n[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
             << "[midi]\nmpu401=none\nmididevice=none\n"
             << "[dos]\nems=false\n"
             << "[autoexec]\nmount c " << (dir / "c").string() << "\nc:\n"
             << "set ULTRASND=" << port << ",3,3,5,5\nRUN\n";
        // The exit code as DOS's batch language can tell it.
        std::ofstream bat(dir / "c" / "RUN.BAT");
        bat << "@ECHO OFF\r\n"
            << (setup.promptOnly ? "CLS\r\n"
                                 : (setup.before.empty() ? "" : setup.before + "\r\n") + "KESTEL2 > OUT.TXT\r\n")
            << "IF ERRORLEVEL 2 GOTO high\r\nIF ERRORLEVEL 1 GOTO one\r\n"
            << "ECHO 0 > EXIT.TXT\r\nGOTO end\r\n"
            << ":one\r\nECHO 1 > EXIT.TXT\r\nGOTO end\r\n"
            << ":high\r\nECHO 2 or more > EXIT.TXT\r\n"
            << ":end\r\n";
    }

    ~DosBox() { stop(); }

    // DOSBox on a virtual display of its own, its window found and focused.
    // Now and then DOSBox cannot open a display that has just started: then
    // both start again.
    bool start(std::string& error) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce(error)) return true;
            stop();
            display_.stop();
        }
        return false;
    }

    // A key pressed and let go at once: the keyboard controller holds the
    // byte until the program reads the port, so the program sees one press.
    void key(const std::string& name) { runProgram(display_.name(), {"xdotool", "key", "--window", window_, name}); }

    // DOSBox saves the next frame it draws; empty when none came in time. A
    // key that came before DOSBox was ready for keys is asked for again. No
    // more than about ten a second: DOSBox writes each on its own time.
    Shot screenshot() {
        std::this_thread::sleep_until(lastShot_ + std::chrono::milliseconds(90));
        lastShot_ = Clock::now();
        auto deadline = Clock::now() + std::chrono::seconds(8);
        auto again = Clock::now();
        while (Clock::now() < deadline) {
            if (Clock::now() >= again) {
                runProgram(display_.name(), {"xdotool", "key", "--window", window_, "ctrl+F5"});
                again = Clock::now() + std::chrono::milliseconds(1500);
            }
            for (const auto& entry : fs::directory_iterator(dir_ / "captures")) {
                if (entry.path().extension() != ".png" || seen_.count(entry.path())) continue;
                // The file may still be being written: read until it decodes.
                Shot s;
                s.rgb = k2test::pngPixels(entry.path().string(), s.width, s.height);
                if (s.rgb.empty()) continue;
                seen_.insert(entry.path());
                s.seconds = secondsSinceStart();
                s.file = entry.path().filename().string();
                return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    double secondsSinceStart() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

    // What the batch file wrote once the program had ended, if it has.
    std::optional<std::string> exitCode() const {
        fs::path p = dir_ / "c" / "EXIT.TXT";
        if (!fs::exists(p)) return std::nullopt;
        std::string s = k2test::slurp(p);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        return s;
    }

    // The program's console, as it went to OUT.TXT.
    std::string console() const { return k2test::slurp(dir_ / "c" / "OUT.TXT"); }

    // The sound so far: 16-bit stereo frames at 32000 Hz.
    std::vector<int16_t> sound() const {
        std::string raw = k2test::slurp(dir_ / "sound.raw");
        std::vector<int16_t> samples(raw.size() / 2);
        std::memcpy(samples.data(), raw.data(), samples.size() * 2);
        return samples;
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    bool startOnce(std::string& error) {
        if (display_.name().empty() && !display_.start(error, false)) return false;
        std::vector<std::string> env = environmentFor(display_.name());
        env.push_back("SDL_AUDIODRIVER=disk");
        env.push_back("SDL_DISKAUDIOFILE=" + (dir_ / "sound.raw").string());
        env.push_back("SDL_DISKAUDIODELAY=64");
        std::vector<char*> envp = pointers(env);
        std::string conf = (dir_ / "dosbox.conf").string();
        const char* argv[] = {"dosbox", "-conf", conf.c_str(), "-noconsole", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string log = (dir_ / "dosbox.log").string();
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int rc = posix_spawnp(&pid_, "dosbox", &actions, nullptr, const_cast<char**>(argv), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            error = "cannot start dosbox (on Debian: apt-get install dosbox)";
            return false;
        }
        started_ = Clock::now();
        window_.clear();
        for (int i = 0; i < 200 && window_.empty(); ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error = "DOSBox ended at once: " + k2test::slurp(dir_ / "dosbox.log");
                return false;
            }
            runProgram(display_.name(), {"xdotool", "search", "--name", "DOSBox"}, dir_ / "window.txt");
            std::ifstream in(dir_ / "window.txt");
            std::getline(in, window_);
            if (window_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (window_.empty()) {
            error = "DOSBox opened no window: " + k2test::slurp(dir_ / "dosbox.log");
            return false;
        }
        runProgram(display_.name(), {"xdotool", "windowfocus", window_});
        return true;
    }

    static std::string hex(uint16_t v) {
        char s[8];
        std::snprintf(s, sizeof s, "%X", v);
        return s;
    }

    fs::path dir_;
    k2test::VirtualDisplay display_;
    pid_t pid_ = -1;
    std::string window_;
    Clock::time_point started_, lastShot_;
    std::set<fs::path> seen_;
};

}  // namespace k2dos
