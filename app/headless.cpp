/*
 * Runs the presentation from start to end in one call and turns the outcome into an exit status.
 * Options, key script and PNG folder are checked before the machine is built, so a mistake there
 * costs no run. Console, frame sink, keys and power-off bounds are then attached, and run() drives
 * them all until the program exits, a bound is reached or the PC faults.
 */
#include "app/headless.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/keyscript.h"
#include "app/png_writer.h"
#include "app/presentation.h"
#include "machine/textfont.h"

namespace app {

namespace {

class StdoutConsole final : public machine::ConsoleSink {
public:
    void console(uint8_t c) override {
        // Control characters act on the terminal as they acted on the screen;
        // DOS ends lines with CR LF, where the host wants LF alone.
        switch (c) {
        case '\r': case 0x07: return;
        case '\n': std::fputc('\n', stdout); std::fflush(stdout); return;
        case '\b': case '\t': std::fputc(c, stdout); return;
        default: std::fputs(machine::cp437ToUtf8(c).c_str(), stdout); return;
        }
    }
};

class PngFrames final : public machine::FrameSink {
public:
    PngFrames(std::string dir, uint64_t every) : dir_(std::move(dir)), every_(every) {}
    // With every_ at 3 this takes frames 0, 3, 6; every_ must not be 0, as it is the divisor.
    bool wantFrame(uint64_t index) override { return index % every_ == 0; }
    void frame(const machine::Frame& f) override {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(f.index));
        std::string error;
        // Only the first failure is printed, while later frames are still tried; failed() carries
        // it to the exit status.
        if (!writePng(dir_ + "/" + name, f, error) && !failed_) {
            std::fprintf(stderr, "kestel2: %s\n", error.c_str());
            failed_ = true;
        }
    }
    bool failed() const { return failed_; }

private:
    std::string dir_;
    uint64_t every_;
    bool failed_ = false;
};

}  // namespace

int runHeadless(const Options& o) {
    if (!o.seconds && !o.frames) {
        std::fprintf(stderr, "kestel2: --headless needs --seconds S or --frames N: the presentation waits for keys\n");
        return 2;
    }
    std::string error;
    auto keys = parseKeyScript(o.keys, error);
    if (!keys) {
        std::fprintf(stderr, "kestel2: %s\n", error.c_str());
        return 2;
    }
    std::unique_ptr<PngFrames> png;
    if (!o.pngDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.pngDir, ec);
        // create_directories reports no error for a folder that is already there.
        if (ec || !std::filesystem::is_directory(o.pngDir)) {
            std::fprintf(stderr, "kestel2: cannot make the folder %s for the PNG frames\n", o.pngDir.c_str());
            return 2;
        }
        png = std::make_unique<PngFrames>(o.pngDir, o.pngEvery);
    }

    machine::Machine m(machineOptions(o, ownExecutablePath()));
    if (!m.warnings().empty()) std::fputs(m.warnings().c_str(), stderr);
    StdoutConsole console;
    m.setConsoleSink(&console);
    if (png) m.setFrameSink(png.get());
    scheduleKeys(m, *keys);
    if (o.seconds) m.powerOffAt(machine::secondsToTicks(*o.seconds));
    if (o.frames) m.powerOffAfterFrames(*o.frames);

    machine::RunResult r = m.run(presentationExecutable(kestel::defaultBuildSettings()));
    // Console text is buffered; flushing it here puts it ahead of the fault message on stderr.
    std::fflush(stdout);
    if (r.end == machine::RunEnd::Kind::Fault) {
        std::fprintf(stderr, "kestel2: the emulated PC stopped: %s\n", r.message.c_str());
        return 70;
    }
    // A fault outranks a failed PNG, and a failed PNG outranks the program's own exit code. A run
    // cut off by its bound counts as success.
    if (png && png->failed()) return 1;
    return r.end == machine::RunEnd::Kind::Exited ? r.exitCode : 0;
}

}  // namespace app
