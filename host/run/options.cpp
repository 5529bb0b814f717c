/*
 * Turns the command line into an Options value, and holds the help text that describes it.
 * parseOptions offers each argument to a chain of takers, one for each group of options; a taker
 * returns true when the argument was its own, whether or not the value was good, and reports a bad
 * value through the CommandLine. The loop looks for such a failure after every argument. Conflicts
 * between options are checked only once all are read, since they may come in any order.
 */
#include "host/run/options.h"

#include <cstdio>

#include "host/view/keys.h"

namespace host {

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
  --memory KB           conventional memory (64..640, default 640); the whole
                        show, with the card and its module, needs 311: with
                        less the program ends at the closing scroller with
                        its own "Error allocating memoryblock", and below 164
                        DOS cannot load it ("Program too big to fit in
                        memory", status 70)

Other:
  --stats               print timing figures of the window at the end
  --help                this text
  --version             the program's version

Exit status:
  0     the presentation ended (its own exit code), the window was closed, or
        --seconds, --frames or --autoplay ended the run
  1     a capture file could not be written or completed, or the display or
        the window went away (the capture files and saved keys are finished
        first)
  2     bad options, or a capture file that cannot be made
  70    the emulated PC stopped on a fault
  128+N stopped by signal N: SIGHUP (129, the terminal closed), SIGINT (130,
        Ctrl+C), SIGTERM (143), or SIGPIPE (141, standard output closed); the
        capture files complete (a second signal, other than the first or a
        second after it, drops them instead)
)";
    // The window's keys are listed from the kHostKeys table, so the help follows that table. A
    // line longer than 95 characters would be cut to fit the buffer.
    std::string keys;
    for (const HostKey& k : kHostKeys) {
        char line[96];
        std::snprintf(line, sizeof line, "  %-22s%s\n", k.keys, k.what);
        keys += line;
    }
    // The 6 is the length of the marker, which has to stay in the text above: without it find
    // returns npos and replace throws. Each key line ends in a newline, so the sentence after the
    // marker starts on a line of its own.
    text.replace(text.find("@KEYS@"), 6, keys);
    return text;
}

// A bad value does not stop a taker: needs() is called and the value is stored all the same. The
// caller must therefore ask args.failed() before it uses `o`, as parseOptions does.
bool takeMachineOption(cli::CommandLine& args, Options& o) {
    std::string v;
    uint64_t n = 0;
    if (args.flag({"--no-gus"})) {
        o.gus = false;
    } else if (takeCardMemory(args, o.gusMemoryKb)) {
    } else if (args.option({"--gus-port"}, v, "one of 0x210, 0x220, 0x230, 0x240, 0x250, 0x260")) {
        // The low digit must be 0, which leaves the six ports of the message: 0x245 lies in the
        // range but is refused for its 5.
        if (!cli::parseUnsigned(v, n, 0) || n < 0x210 || n > 0x260 || (n & 0xF) != 0)
            args.needs("one of 0x210, 0x220, 0x230, 0x240, 0x250, 0x260");
        o.gusPort = uint16_t(n);
    } else if (args.option({"--display-code"}, v, "a display combination code from 0 to 255")) {
        // The range is checked before the value is narrowed to 8 bits; otherwise 256 would turn
        // into 0, which stands for a BIOS without the function.
        if (!cli::parseUnsigned(v, n, 0) || n > 255) args.needs("a display combination code from 0 to 255");
        o.displayCode = uint8_t(n);
    } else if (args.option({"--memory"}, v, "the conventional memory in KB, from 64 to 640")) {
        if (!cli::parseUnsigned(v, n) || n < 64 || n > 640) args.needs("the conventional memory in KB, from 64 to 640");
        o.memoryKb = uint32_t(n);
    } else {
        return false;
    }
    return true;
}

// Takes the place to store the size rather than a whole Options, so it can serve a command line
// that has no Options.
bool takeCardMemory(cli::CommandLine& args, uint32_t& kb) {
    static const char* const kWhat = "256, 512, 768 or 1024 (KB)";
    std::string v;
    if (!args.option({"--gus-memory"}, v, kWhat)) return false;
    uint64_t n = 0;
    // Zero needs its own test, as it is a multiple of 256 too. 768 passes; 300 leaves a remainder
    // of 44 and is refused. The upper limit comes from the card's own maximum, in KB.
    if (!cli::parseUnsigned(v, n) || n == 0 || n % 256 != 0 || n > machine::kGf1MaxMemoryBytes / 1024)
        args.needs(kWhat);
    kb = uint32_t(n);
    return true;
}

bool takeRunOption(cli::CommandLine& args, Options& o) {
    // These texts are built from the same constants the checks use, so a changed limit shows in
    // the messages as well. Being static, they are made once, at the first call.
    static const std::string kSecondsWhat = "a number of seconds above 0 and at most " + std::to_string(int(kLongestRunSeconds)) + ", like 12.5";
    static const std::string kFramesWhat = "a whole number of frames from 1 to " + std::to_string(kMostFrames);
    static const std::string kStartWhat = "a number of seconds from 0 to " + std::to_string(int(kLongestRunSeconds)) + ", like 95.5";
    std::string v;
    double s = 0;
    uint64_t n = 0;
    if (args.flag({"--autoplay"})) {
        o.autoplay = true;
    } else if (args.flag({"--overlay"})) {
        o.overlay = true;
    } else if (args.option({"--seconds"}, v, kSecondsWhat)) {
        // Written as !(s > 0) rather than s <= 0 so that NaN, which compares false with
        // everything, would be refused as well.
        if (!cli::parseNumber(v, s) || !(s > 0) || s > kLongestRunSeconds) args.needs(kSecondsWhat);
        o.seconds = s;
    } else if (args.option({"--frames"}, v, kFramesWhat)) {
        if (!cli::parseUnsigned(v, n) || n == 0 || n > kMostFrames) args.needs(kFramesWhat);
        o.frames = n;
    } else if (args.option({"--keys"}, v, "a key script, like 30:space,45.5:esc", true)) {
        // The script is kept as typed: neither its items nor a leading @ is looked at here, so a
        // mistake in it does not show up as an error of this parser.
        o.keys = v;
    } else if (args.option({"--start-at"}, v, kStartWhat)) {
        // Unlike --seconds this allows 0, a start at power-on.
        if (!cli::parseNumber(v, s) || !(s >= 0) || s > kLongestRunSeconds) args.needs(kStartWhat);
        o.startAt = s;
    } else if (args.option({"--save-keys"}, v, "the name of the file to write the keys to")) {
        o.saveKeysPath = v;
    } else if (args.option({"--module"}, v, "the module file to play")) {
        o.modulePath = v;
    } else {
        return false;
    }
    return true;
}

// File and folder names are only stored here; nothing is opened or created. Whether two of them
// clash is for parseOptions to check at the end.
bool takeCaptureOption(cli::CommandLine& args, Options& o) {
    std::string v;
    uint64_t n = 0;
    if (args.flag({"--headless"})) {
        o.headless = true;
    } else if (args.option({"--wav"}, v, "the name of the WAV file to write")) {
        o.wavPath = v;
    } else if (args.option({"--record"}, v, "the name of the video file to write, like out.mkv")) {
        o.recordPath = v;
    } else if (args.option({"--png"}, v, "a folder to write the frames into")) {
        o.pngDir = v;
    } else if (args.option({"--png-every"}, v, "a whole number of frames from 1 to " + std::to_string(kMostFrames))) {
        // Zero is refused, as there is no such thing as every 0th frame; 1 keeps them all.
        if (!cli::parseUnsigned(v, n) || n == 0 || n > kMostFrames)
            args.needs("a whole number of frames from 1 to " + std::to_string(kMostFrames));
        o.pngEvery = n;
    } else {
        return false;
    }
    return true;
}

bool takeWindowOption(cli::CommandLine& args, Options& o) {
    std::string v;
    uint64_t n = 0;
    // One text serves both a missing value and one out of range, so the two messages cannot drift
    // apart.
    const std::string scales = "a whole number from 1 to " + std::to_string(kMaxScale);
    if (args.flag({"--fullscreen"})) {
        o.fullscreen = true;
    } else if (args.flag({"--mute"})) {
        o.mute = true;
    } else if (args.flag({"--stats"})) {
        o.stats = true;
    } else if (args.option({"--scale"}, v, scales)) {
        // The limit is cast so that both sides of the comparison are unsigned. Only a value that
        // passed fits the int below for certain.
        if (!cli::parseUnsigned(v, n) || n < 1 || n > uint64_t(kMaxScale)) args.needs(scales);
        o.scale = int(n);
    } else if (args.option({"--screenshots"}, v, "the folder for the screenshots")) {
        o.screenshotDir = v;
    } else {
        return false;
    }
    return true;
}

// Returns the options read, or the message of the first thing wrong in `error`. `own` lets a
// caller add options of its own: it is called for each argument that nothing here took, and
// returns true if it took it.
ParsedOptions parseOptions(int argc, const char* const* argv, const OwnOptions& own) {
    ParsedOptions result;
    // A reference into the result, so what the takers store is what gets returned.
    Options& o = result.options;
    // The options read up to the failure stay in the result beside the message, so a caller has to
    // look at `error` first.
    auto fail = [&result](const std::string& message) {
        result.error = message;
        return result;
    };
    // Every argument is an option: kestel2 takes no files.
    cli::CommandLine args("kestel2", argc, argv, false);
    while (args.next()) {
        // Help and version are only noted, and reading goes on: a bad option after --help is still
        // an error.
        if (args.flag({"--help", "-h"})) {
            o.help = true;
        } else if (args.flag({"--version"})) {
            // The chain stops at the first taker that says yes. `own` comes last, so it cannot
            // take over an option that kestel2 already has, and an empty one is skipped.
            o.version = true;
        } else if (!takeMachineOption(args, o) && !takeRunOption(args, o) && !takeCaptureOption(args, o) &&
                   !takeWindowOption(args, o) && !(own && own(args))) {
            args.unknown();
        }
        if (args.failed()) return fail(args.error());
    }
    // A scale that was given is at least 1, so it counts as true here; --mute and --stats are let
    // through with --headless.
    if (o.headless && (o.fullscreen || o.scale))
        return fail("--fullscreen and --scale are for the window; they do nothing with --headless");
    // The test for an empty name keeps two captures that were not asked for from counting as the
    // same file. Names are compared as typed.
    if (!o.wavPath.empty() && o.wavPath == o.recordPath)
        return fail("--wav and --record name the same file " + o.wavPath);
    if (!o.saveKeysPath.empty() && (o.saveKeysPath == o.wavPath || o.saveKeysPath == o.recordPath))
        return fail("--save-keys names the same file as a capture: " + o.saveKeysPath);
    // Equal times are refused too: with both at 95.5 the PC would be powered off at the moment the
    // showing was to begin. The check needs both options, so --start-at with --frames is not
    // compared.
    if (o.startAt && o.seconds && *o.startAt >= *o.seconds)
        return fail("--start-at must come before the end that --seconds sets");
    return result;
}

}  // namespace host
