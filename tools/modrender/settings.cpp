#include "tools/modrender/settings.h"

#include "host/media/files.h"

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
    q.maxSeconds = 1800.0 * loops;
    q.cardMemoryBytes = cardMemoryKb * 1024;
    q.muted = muted;
    return q;
}

bool readInput(const std::string& path, Input& in, std::string& error) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (!host::readWholeFile(path == "-" ? "/dev/stdin" : path, *bytes, error)) return false;
    in.name = path;
    in.report = modcheck::examine(*bytes);
    in.bytes = std::move(bytes);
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
    q.maxSeconds = 1800.0 * loops;
    q.muted = 0;
    return render(q);
}

}  // namespace modrender
