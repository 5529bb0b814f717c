/*
 * Writes what is known about a module as a text report or as one JSON object. Both describe and
 * describeJson take the module's facts from the checker's report and the timing from an optional
 * render result, and both list samples through samplesOf, so the two agree on which samples count
 * and how loops are measured. Short pieces go through format, which has a fixed buffer; text of
 * unknown length in the JSON goes through jsonString and is appended directly.
 */
#include "tools/modrender/description.h"

#include <algorithm>
#include <cstdio>

#include "player/module_layout.h"

namespace modrender {

// The seconds are padded to five characters, so 125.5 gives 2:05.50.
std::string minutes(double s) {
    char b[32];
    int m = int(s / 60);
    std::snprintf(b, sizeof b, "%d:%05.2f", m, s - 60.0 * m);
    return b;
}

namespace {

std::string format(const char* f, auto... a) {
    char b[512];
    int n = std::snprintf(b, sizeof b, f, a...);
    // snprintf returns the length it wanted, which may exceed the buffer, or a negative number on
    // failure. The clamp cuts long output to 511 characters and turns a failure into an empty
    // string.
    return std::string(b, size_t(std::clamp(n, 0, int(sizeof b) - 1)));
}

struct SampleFacts {
    int number;
    std::string name;
    uint32_t bytes;
    int volume, fine;
    uint32_t loopStart, loopLength;
};

// The samples that have a name or data.
std::vector<SampleFacts> samplesOf(const modcheck::Report& r) {
    std::vector<SampleFacts> out;
    const kestel::ModuleLayout& l = r.layout;
    for (int s = 0; s < l.sampleCount; ++s) {
        const uint8_t* rec = kestel::sampleRecord(r.header.data(), s);
        uint32_t bytes = kestel::sampleFileBytes(r.header.data(), s);
        std::string name = modcheck::sampleName(r, s);
        // Empty slots are left out, but the others keep their slot number, so the numbers in the
        // list can have gaps.
        if (bytes == 0 && name.empty()) continue;
        int fine = rec[24] & 0x0F;
        uint32_t loopStart = uint32_t(rec[26] << 8 | rec[27]), loopLength = uint32_t(rec[28] << 8 | rec[29]);
        // The 31-sample layout stores loops in 16-bit words, so they are doubled to bytes; the
        // older layout's values are used as they are.
        if (l.thirtyOneSamples) {
            loopStart *= 2;
            loopLength *= 2;
        }
        // A length of 2 or less means no loop. The test has to follow the doubling: a stored
        // length of one word becomes 2 and counts as none.
        if (loopLength <= 2) loopStart = loopLength = 0;
        // The finetune is a signed four-bit number: 0..7 stand as they are and 8..15 mean -8..-1,
        // so 15 becomes -1.
        out.push_back({s + 1, name, bytes, rec[25], fine >= 8 ? fine - 16 : fine, loopStart, loopLength});
    }
    return out;
}

std::string signature(const modcheck::Report& r) {
    // The header must reach at least byte 1083. Callers ask for the signature only when the layout
    // has 31 samples.
    return std::string(reinterpret_cast<const char*>(&r.header[1080]), 4);
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            out += format("\\u%04x", unsigned(c));
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string describe(const Input& in, const Result* once, uint32_t cardBytes) {
    const modcheck::Report& r = in.report;
    const kestel::ModuleLayout& l = r.layout;
    std::string o = (in.name == "-" ? std::string("standard input") : in.name) + "\n";
    o += format("  title        \"%s\"\n", modcheck::title(r).c_str());
    if (l.thirtyOneSamples) o += format("  layout       %s: %d channels, 31 samples\n", signature(r).c_str(), l.channelCount);
    else o += "  layout       no signature: 4 channels, 15 samples\n";
    o += format("  song         %d order%s, restart byte %d, %d pattern%s\n", l.songLength, l.songLength == 1 ? "" : "s",
                l.restartPosition, l.highestPattern + 1, l.highestPattern ? "s" : "");
    // The result may be null or hold a song that was not played; the line is then left out, where
    // the JSON writes null for the seconds.
    if (once && once->played) o += format("  length       %s (the song once, as kestel2 plays it)\n", minutes(once->seconds).c_str());
    o += "  orders      ";
    // At least one order is shown, even for a song length of 0; the JSON list is empty in that
    // case.
    for (int i = 0; i < std::max<int>(l.songLength, 1); ++i) o += format(" %d", l.orderList[size_t(i)]);
    o += "\n";
    o += format("  card memory  %u of %u bytes\n", r.cardBytes, cardBytes);
    o += format("  samples       #  %-22s  %6s  %3s  %4s  %s\n", "name", "bytes", "vol", "fine", "loop (bytes)");
    for (const SampleFacts& s : samplesOf(r)) {
        std::string loop = s.loopLength ? std::to_string(s.loopStart) + " + " + std::to_string(s.loopLength) : "";
        o += format("               %2d  %-22s  %6u  %3d  %+4d  %s\n", s.number, s.name.c_str(), s.bytes, s.volume, s.fine,
                    loop.c_str());
    }
    return o;
}

std::string describeJson(const Input& in, const Result* once, uint32_t cardBytes) {
    const modcheck::Report& r = in.report;
    const kestel::ModuleLayout& l = r.layout;
    std::string o = "{\"file\":" + jsonString(in.name);
    o += ",\"title\":" + jsonString(modcheck::title(r));
    o += ",\"signature\":" + (l.thirtyOneSamples ? jsonString(signature(r)) : std::string("null"));
    // Patterns are numbered from 0, so the count is the highest number plus one.
    o += format(",\"channels\":%d,\"sample_slots\":%d,\"orders\":%d,\"restart\":%d,\"patterns\":%d", l.channelCount,
                l.sampleCount, l.songLength, l.restartPosition, l.highestPattern + 1);
    o += ",\"order_list\":[";
    for (int i = 0; i < l.songLength; ++i) o += format("%s%d", i ? "," : "", l.orderList[size_t(i)]);
    o += "]";
    if (once && once->played) {
        // The ticks and tempos keys exist only when the song was played, so a reader of the JSON
        // has to allow for their absence.
        o += format(",\"seconds\":%.3f,\"ticks\":%llu", once->seconds, static_cast<unsigned long long>(once->ticks));
        o += ",\"tempos\":[";
        bool first = true;
        for (const TempoTime& t : once->tempos) {
            o += format("%s{\"tempo\":%d,\"ticks\":%llu,\"written_seconds\":%.3f,\"played_seconds\":%.3f}", first ? "" : ",",
                        t.tempo, static_cast<unsigned long long>(t.ticks), t.writtenSeconds, t.playedSeconds);
            first = false;
        }
        o += "]";
    } else {
        o += ",\"seconds\":null";
    }
    o += format(",\"card_bytes\":%u,\"card_memory\":%u", r.cardBytes, cardBytes);
    o += ",\"samples\":[";
    bool first = true;
    for (const SampleFacts& s : samplesOf(r)) {
        o += format("%s{\"number\":%d,\"name\":", first ? "" : ",", s.number) + jsonString(s.name);
        o += format(",\"bytes\":%u,\"volume\":%d,\"finetune\":%d,\"loop_start\":%u,\"loop_length\":%u}", s.bytes, s.volume,
                    s.fine, s.loopStart, s.loopLength);
        first = false;
    }
    o += "],\"warnings\":[";
    first = true;
    // The warnings come from three sources, each of which may have nothing to say, so they are
    // collected first and the commas are placed in one loop.
    std::vector<std::string> warnings;
    if (!r.cutOff.empty()) warnings.push_back("cut off: " + r.cutOff);
    for (const std::string& w : r.withoutEffect) warnings.push_back("without effect: " + w);
    if (once && once->played) {
        std::string t = tempoWarning(once->tempos);
        if (!t.empty()) warnings.push_back(t);
    }
    for (const std::string& w : warnings) {
        o += (first ? "" : ",") + jsonString(w);
        first = false;
    }
    // Control characters in the strings are escaped, so the only line break is this last one and
    // each report takes exactly one line.
    return o + "]}\n";
}

}  // namespace modrender
