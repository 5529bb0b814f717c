#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "front-ends/window/audio_output.h"
#include "front-ends/window/front_end.h"
#include "front-ends/window/recorder.h"
#include "front-ends/window/sdl_window.h"
#include "host/media/signals.h"
#include "host/run/executable.h"
#include "host/run/options.h"

#if defined(__SANITIZE_ADDRESS__)
// Built with the sanitizers: the X and D-Bus libraries under SDL keep some
// memory for the life of the process, which is theirs to keep, not a leak of
// this program's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libX11.so"; }
#endif

namespace {

// A name in the current folder that is not taken yet.
std::string freshName(const std::string& stem, const std::string& extension) {
    std::string name = stem + extension;
    for (int n = 2; std::filesystem::exists(name); ++n) name = stem + "-" + std::to_string(n) + extension;
    return name;
}

// Without a display the run still shows something: the whole presentation,
// unattended, into a file the person can play.
int runWithoutDisplay(host::Options o, const std::string& why) {
    std::fprintf(stderr, "kestel2: no display (%s); running headless with --autoplay instead\n", why.c_str());
    o.headless = true;
    o.autoplay = true;
    std::string made;
    if (o.recordPath.empty() && o.wavPath.empty() && o.pngDir.empty()) {
        if (!windowed::Recorder::findProgram("ffmpeg").empty()) {
            o.recordPath = freshName("kestel2-recording", ".mkv");
        } else {
            o.wavPath = freshName("kestel2-recording", ".wav");
            std::fprintf(stderr, "kestel2: there is no ffmpeg program for a video, so the recording is sound only\n");
        }
    }
    std::string where = !o.recordPath.empty() ? o.recordPath : !o.wavPath.empty() ? o.wavPath : o.pngDir;
    std::fprintf(stderr, "kestel2: recording to %s\n", where.c_str());
    int status = windowed::runSession(o);
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(where, ec);
    if (std::filesystem::exists(full, ec))
        std::fprintf(stderr, "kestel2: the recording is in %s\n", full.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    host::ParsedOptions parsed = host::parseOptions(argc, argv);
    if (!parsed.error.empty()) {
        // As every tool of the project says a mistake in its command line.
        return cli::usageError("kestel2", parsed.error);
    }
    const host::Options& o = parsed.options;
    if (o.help) {
        std::fputs(host::helpText().c_str(), stdout);
        return cli::kDone;
    }
    if (o.version) {
        std::puts(cli::versionLine("kestel2").c_str());
        return cli::kDone;
    }
    if (o.headless) return windowed::runSession(o);

    // A signal while the window and the sound device open (which can take a
    // while on a busy machine) is noted, and ends the run at its first retrace
    // with its files made, rather than ending the process before it has any.
    host::SignalScope signals(host::OnSignal::Finish);
    std::string error;
    std::unique_ptr<windowed::Window> window =
        windowed::Window::open(windowed::WindowSettings{o.scale, o.fullscreen, std::nullopt}, error);
    if (!window) return runWithoutDisplay(o, error);
    std::unique_ptr<windowed::AudioOutput> audio;
    if (!o.mute) {
        audio = windowed::AudioOutput::open(error);
        if (!audio) std::fprintf(stderr, "kestel2: no sound device (%s); running without sound\n", error.c_str());
    }
    return windowed::runSession(o, windowed::Screen{window.get(), audio.get()});
}
