/*
 * Reads a module into memory once and turns it, with the user's settings, into render requests.
 * readInput fills the Input first; the other functions only read it, and the requests share its
 * bytes rather than copy them.
 */
#include "tools/modrender/settings.h"

#include "host/module/module_file.h"

namespace modrender {

Format Settings::formatFor(const std::string& path) const {
    if (format) return *format;
    return formatOfPath(path).value_or(Format::Wav);
}

Request Settings::request(const Input& in) const {
    Request q;
    q.modulePath = in.name;
    q.bytes = in.bytes;
    q.seconds = seconds;
    q.loops = loops;
    // The limit grows with the passes: 3 loops give 5400 seconds.
    q.maxSeconds = 1800.0 * loops;
    q.cardMemoryBytes = cardMemoryKb * 1024;
    q.muted = muted;
    q.stopOnSignal = true;
    return q;
}

// A module that is refused still returns true, with the reason in in.refusal; on false, in is left
// untouched.
bool readInput(const std::string& path, Input& in, std::string& error) {
    modcheck::ModuleFile file;
    if (!modcheck::readModuleFile(path, file, error)) return false;
    in.name = path;
    in.report = modcheck::examine(file.bytes);
    in.refusal = modcheck::refusal(in.report, file.bytes.size(), path);
    // The move comes last, because examine and refusal still need file.bytes.
    in.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(file.bytes));
    return true;
}

std::vector<std::string> moduleWarnings(const Input& in) {
    std::vector<std::string> w;
    const modcheck::Report& r = in.report;
    if (!r.cutOff.empty()) w.push_back(in.name + " is cut off: " + r.cutOff);
    if (!r.withoutEffect.empty()) {
        std::string all = in.name + " uses commands that this player leaves without effect, so the rows they sit on "
                                    "sound different in other players:";
        for (const std::string& c : r.withoutEffect) all += "\nmodrender:   " + c;
        w.push_back(all);
    }
    return w;
}

Result songOnce(const Settings& s, const Input& in, int loops) {
    Request q = s.request(in);
    q.seconds.reset();
    q.loops = loops;
    // request() set this limit from s.loops, so it is worked out again for the loops given here.
    q.maxSeconds = 1800.0 * loops;
    q.muted = 0;
    return render(q);
}

}  // namespace modrender
