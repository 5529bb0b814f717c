// modrender: plays a MOD file through the presentation's loader and player on
// the emulated PC and card, to a WAV file and, with --trace, to a tick-by-tick
// text trace on standard output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/modrender/render.h"
#include "tools/modrender/wav_file.h"

namespace {

const char* kHelp =
    "usage: modrender FILE.mod [--wav OUT.wav] [--seconds S | --loops N] [--trace]\n"
    "\n"
    "Plays a ProTracker module through kestel2's own loader and player on the\n"
    "emulated PC and its GF1 card, with no scenes.\n"
    "\n"
    "  --wav OUT.wav     write the card's output, 16-bit stereo at the card's own\n"
    "                    rate (617400 / 20 = 30870 Hz)\n"
    "  --seconds S       play S seconds of music\n"
    "  --loops N         play until the song has come round to its start N times\n"
    "                    (the default is 1: the song once)\n"
    "  --trace           print one line per tick on standard output:\n"
    "                    T <tick> O <order> R <row> S <speed> B <tempo> | <period> <volume> <sample> | ...\n"
    "  --card-memory KB  the card's memory: 256, 512, 768 or 1024 (the default)\n"
    "  --help            this text\n"
    "\n"
    "Exit status: 0 played, 1 the file is not a playable MOD file or a file could\n"
    "not be read or written, 2 bad options.\n";

int usage(const std::string& why) {
    std::fprintf(stderr, "modrender: %s\nTry 'modrender --help'.\n", why.c_str());
    return 2;
}

bool number(const char* s, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(s, &end);
    return errno == 0 && end != s && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    modrender::Request q;
    std::string wavPath;
    bool trace = false, loopsGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--trace") {
            trace = true;
        } else if (a == "--wav") {
            const char* v = value("--wav");
            if (!v) return usage("--wav needs a file name");
            wavPath = v;
        } else if (a == "--seconds") {
            const char* v = value("--seconds");
            double s = 0;
            if (!v || !number(v, s) || !(s > 0) || s > 86400) return usage("--seconds needs a number of seconds above 0 (at most 86400)");
            q.seconds = s;
        } else if (a == "--loops") {
            const char* v = value("--loops");
            double n = 0;
            if (!v || !number(v, n) || n < 1 || n > 1000 || n != int(n)) return usage("--loops needs a whole number from 1 to 1000");
            q.loops = int(n);
            loopsGiven = true;
        } else if (a == "--card-memory") {
            const char* v = value("--card-memory");
            double kb = 0;
            if (!v || !number(v, kb) || (kb != 256 && kb != 512 && kb != 768 && kb != 1024))
                return usage("--card-memory takes 256, 512, 768 or 1024");
            q.cardMemoryBytes = uint32_t(kb) * 1024;
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (q.modulePath.empty()) {
            q.modulePath = a;
        } else {
            return usage("only one module at a time (" + q.modulePath + " and " + a + ")");
        }
    }
    if (q.modulePath.empty()) return usage("no module given");
    if (q.seconds && loopsGiven) return usage("--seconds and --loops do not go together");
    if (wavPath.empty() && !trace) return usage("nothing to write: give --wav OUT.wav, --trace or both");
    q.maxSeconds = 1800.0 * q.loops;

    modrender::WavFile wav(wavPath);
    if (!wavPath.empty()) {
        if (!wav.open()) {
            std::fprintf(stderr, "modrender: %s\n", wav.error().c_str());
            return 1;
        }
        q.audio = &wav;
    }
    static char line[512];
    if (trace) {
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        q.onTick = [](const modrender::TickState& s) {
            size_t n = modrender::formatTrace(s, line);
            line[n++] = '\n';
            std::fwrite(line, 1, n, stdout);
        };
    }
    modrender::Result r = modrender::render(q);
    if (!r.played) {
        wav.discard();
        std::fprintf(stderr, "modrender: %s\n", r.error.c_str());
        return 1;
    }
    if (!r.warning.empty()) std::fprintf(stderr, "modrender: warning: %s\n", r.warning.c_str());
    if (r.hitMaxSeconds)
        std::fprintf(stderr, "modrender: warning: stopped after %.0f s; the song had not come round %d time(s) by then\n",
                     r.seconds, q.loops);
    if (std::fflush(stdout) != 0) {
        wav.discard();
        std::fprintf(stderr, "modrender: cannot write the trace: %s\n", std::strerror(errno));
        return 1;
    }
    if (!wavPath.empty()) {
        if (!wav.finish(r.outputRateHz)) {
            std::fprintf(stderr, "modrender: %s\n", wav.error().c_str());
            return 1;
        }
        std::fprintf(stderr, "modrender: %s: %.2f s of music, %llu ticks, %llu frames at %.0f Hz, peak %d\n",
                     wavPath.c_str(), r.seconds, static_cast<unsigned long long>(r.ticks),
                     static_cast<unsigned long long>(wav.frames()), r.outputRateHz, wav.peak());
    }
    return 0;
}
