#include "host/run/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "host/view/keys.h"

namespace host {

namespace {

bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0';
}

bool parseUnsigned(const std::string& text, uint64_t& out, int base = 10) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    if (errno != 0 || !end || *end != '\0') return false;
    out = v;
    return true;
}

}  // namespace

std::string helpText() {
    std::string text = R"(Usage: kestel2 [OPTIONS]

Runs the kestel2 presentation on its emulated PC. With no options it opens a
window with sound; keys go to the PC (SPACE or ENTER turns a page, ESC
leaves), all but the window's own:
@KEYS@Drop a module file on the window to start again with it. Closing the window
ends the run. Without a display it runs headless with --autoplay and records
the run.

Display:
  --headless            no window and no sound device (needs --seconds,
                        --frames or --autoplay: the presentation waits for keys)
  --scale N             window size N x 320x240 (default 3, as large as the
                        desktop allows)
  --fullscreen          start fullscreen

Sound card:
  --mute                play no sound on this computer (the card still runs;
                        pictures follow the wall clock)
  --no-gus              a PC without the card
  --gus-port PORT       the card's base port, 0x210 to 0x260 (default 0x240)
  --gus-memory KB       its memory: 256, 512, 768 or 1024 (default 1024)

Capture (headless or beside the window):
  --wav FILE            the whole run's sound as a 16-bit stereo 48000 Hz WAV
  --record FILE         video with sound through the ffmpeg program; the
                        container follows the name (out.mkv, out.mp4)
  --png DIR             the displayed frames as PNG files in DIR
  --png-every K         only every K-th frame (default 1)
  --overlay             the tracker overlay over the picture: in the window
                        from the start, in PNG frames and in the video
  --screenshots DIR     where F12 puts its pictures (default
                        kestel2-screenshots in the current folder)

Run:
  --seconds S           power the PC off after S seconds of virtual time (the
                        frame it was drawing is finished; the sound ends at S)
  --frames N            power the PC off after N displayed frames
  --keys SCRIPT         keys to press, TIME:KEY apart by commas or spaces; TIME
                        in virtual seconds (12.5) or in frames (f900); KEY one
                        of esc, enter, space, or any key's KeyboardEvent.code
                        (KeyA, ArrowUp); each press holds the key for 0.1 s,
                        +KEY only puts it down and -KEY lets it up
  --keys @FILE          the key script in FILE; # starts a comment
  --save-keys FILE      at the end, every key the PC got, as a key script that
                        --keys @FILE plays again exactly (without --autoplay)
  --autoplay            walk through the whole presentation: each page up a
                        reading time, the closing text once, then the end
  --start-at S          show and capture from S seconds of virtual time on; the
                        PC runs there at full speed first
  --module FILE         play this module instead of the one appended to the
                        executable

Machine:
  --display-code N      what the video BIOS reports for INT 10h/1Ah: 8 (VGA
                        colour, default), 7, 9..12, others for no VGA, 0 for a
                        BIOS without the function
  --memory KB           conventional memory (64..640, default 640)

Other:
  --stats               print timing figures of the window at the end
  --help                this text
  --version             the program's version

Exit status:
  0     the presentation ended (its own exit code), the window was closed, or
        --seconds, --frames or --autoplay ended the run
  1     a capture file could not be written or completed
  2     bad options, or a capture file that cannot be made
  70    the emulated PC stopped on a fault
  128+N stopped by signal N (Ctrl+C: 130), the capture files complete
)";
    std::string keys;
    for (const HostKey& k : kHostKeys) {
        char line[96];
        std::snprintf(line, sizeof line, "  %-22s%s\n", k.keys, k.what);
        keys += line;
    }
    text.replace(text.find("@KEYS@"), 6, keys);
    return text;
}

ParsedOptions parseOptions(int argc, const char* const* argv) {
    ParsedOptions result;
    Options& o = result.options;
    auto fail = [&result](const std::string& message) {
        result.error = message;
        return result;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        auto needValue = [&](std::string& out) {
            if (hasValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        static const char* const kFlags[] = {"--help",     "-h",         "--version", "--headless", "--no-gus",
                                             "--fullscreen", "--mute",   "--autoplay", "--stats",   "--overlay"};
        for (const char* flag : kFlags)
            if (hasValue && arg == flag) return fail(arg + " takes no value");
        std::string v;
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--no-gus") {
            o.gus = false;
        } else if (arg == "--fullscreen") {
            o.fullscreen = true;
        } else if (arg == "--mute") {
            o.mute = true;
        } else if (arg == "--autoplay") {
            o.autoplay = true;
        } else if (arg == "--stats") {
            o.stats = true;
        } else if (arg == "--overlay") {
            o.overlay = true;
        } else if (arg == "--screenshots") {
            if (!needValue(v) || v.empty()) return fail("--screenshots needs the folder for the screenshots");
            o.screenshotDir = v;
        } else if (arg == "--start-at") {
            double s;
            if (!needValue(v) || !parseNumber(v, s) || !(s >= 0) || s > 1e6)
                return fail("--start-at needs a number of seconds from 0, like 95.5");
            o.startAt = s;
        } else if (arg == "--save-keys") {
            if (!needValue(v) || v.empty()) return fail("--save-keys needs the name of the file to write the keys to");
            o.saveKeysPath = v;
        } else if (arg == "--module") {
            if (!needValue(v) || v.empty()) return fail("--module needs the module file to play");
            o.modulePath = v;
        } else if (arg == "--scale") {
            uint64_t n;
            if (!needValue(v) || !parseUnsigned(v, n) || n < 1 || n > uint64_t(kMaxScale))
                return fail("--scale needs a whole number from 1 to " + std::to_string(kMaxScale));
            o.scale = int(n);
        } else if (arg == "--wav") {
            if (!needValue(v) || v.empty()) return fail("--wav needs the name of the WAV file to write");
            o.wavPath = v;
        } else if (arg == "--record") {
            if (!needValue(v) || v.empty()) return fail("--record needs the name of the video file to write, like out.mkv");
            o.recordPath = v;
        } else if (arg == "--seconds") {
            double s;
            if (!needValue(v) || !parseNumber(v, s) || !(s > 0) || s > 1e6)
                return fail("--seconds needs a number of seconds above 0, like 12.5");
            o.seconds = s;
        } else if (arg == "--frames") {
            uint64_t n;
            if (!needValue(v) || !parseUnsigned(v, n) || n == 0 || n > 100000000)
                return fail("--frames needs a whole number of frames above 0");
            o.frames = n;
        } else if (arg == "--png") {
            if (!needValue(v) || v.empty()) return fail("--png needs a folder to write the frames into");
            o.pngDir = v;
        } else if (arg == "--png-every") {
            uint64_t n;
            if (!needValue(v) || !parseUnsigned(v, n) || n == 0) return fail("--png-every needs a whole number above 0");
            o.pngEvery = n;
        } else if (arg == "--keys") {
            if (!needValue(v)) return fail("--keys needs a key script, like 30:space,45.5:esc");
            o.keys = v;
        } else if (arg == "--display-code") {
            uint64_t n;
            if (!needValue(v) || !parseUnsigned(v, n, 0) || n > 255)
                return fail("--display-code needs a display combination code from 0 to 255");
            o.displayCode = uint8_t(n);
        } else if (arg == "--memory") {
            uint64_t n;
            if (!needValue(v) || !parseUnsigned(v, n) || n < 64 || n > 640)
                return fail("--memory needs the conventional memory in KB, from 64 to 640");
            o.memoryKb = uint32_t(n);
        } else if (arg == "--gus-port") {
            uint64_t n;
            if (!needValue(v) || !parseUnsigned(v, n, 0) || n < 0x210 || n > 0x260 || (n & 0xF) != 0)
                return fail("--gus-port needs one of 0x210, 0x220, 0x230, 0x240, 0x250, 0x260");
            o.gusPort = uint16_t(n);
        } else if (arg == "--gus-memory") {
            uint64_t n;
            if (!needValue(v) || !parseUnsigned(v, n) || (n != 256 && n != 512 && n != 768 && n != 1024))
                return fail("--gus-memory needs 256, 512, 768 or 1024 (KB)");
            o.gusMemoryKb = uint32_t(n);
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }
    if (o.headless && (o.fullscreen || o.scale))
        return fail("--fullscreen and --scale are for the window; they do nothing with --headless");
    if (!o.wavPath.empty() && o.wavPath == o.recordPath)
        return fail("--wav and --record name the same file " + o.wavPath);
    if (!o.saveKeysPath.empty() && (o.saveKeysPath == o.wavPath || o.saveKeysPath == o.recordPath))
        return fail("--save-keys names the same file as a capture: " + o.saveKeysPath);
    if (o.startAt && o.seconds && *o.startAt >= *o.seconds)
        return fail("--start-at must come before the end that --seconds sets");
    return result;
}

}  // namespace host
