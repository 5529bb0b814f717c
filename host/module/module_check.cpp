/*
 * Judges a module from its first bytes and its size, and puts the findings into sentences for a
 * person. examine copies the header into a zero-filled array, has kestel::readModuleLayout
 * interpret it, and hands the same Report to one helper per question. Whether the file looks like
 * a module and whether the loader refuses it are separate answers, and only the second stops the
 * later checks. In the string answers an empty string means nothing to report; refusal turns the
 * first two into the one line that callers show.
 */
#include "host/module/module_check.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "player/commands.h"

namespace modcheck {

namespace {

using kestel::ModuleLayout;

// Only wording for the messages: whether a signature is known is decided by readModuleLayout, so
// the two have to agree.
constexpr const char* kSignatures = "M.K., FLT4, 6CHN, 8CHN, OCTA";

std::string plural(uint64_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// Used before a signature is quoted, so that control bytes do not get into a message.
bool printable(const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (b[i] < 0x20 || b[i] > 0x7E) return false;
    return true;
}

// A 31-sample header whose fields are in their ranges, read as if it had a
// signature the loader knew.
bool looksThirtyOne(const Report& r, size_t size) {
    const uint8_t* h = r.header.data();
    // The size is tested as well because a short file's header is filled up with zeros, which
    // would pass for valid order entries. Byte 950 is the song length, and the 128 order entries
    // start at 952.
    if (size < kestel::kModuleHeaderBytes || h[950] == 0 || h[950] > 128) return false;
    for (int i = 0; i < 128; ++i)
        if (h[952 + i] >= 128) return false;
    return true;
}

// Called only when the layout found no known signature. The first failed test gives the reason; an
// empty result means that the file passes for a 15-sample module.
std::string whyNotAModule(const Report& r, size_t size) {
    const uint8_t* h = r.header.data();
    if (looksThirtyOne(r, size) && printable(h + 1080, 4))
        return "its signature '" + std::string(reinterpret_cast<const char*>(h + 1080), 4) + "' is none of " +
               kSignatures + ", so kestel2's loader reads it as a 15-sample module";
    // No signature: a 15-sample module has 600 bytes of header whose fields
    // stay in their ranges, and at least its patterns after them.
    const std::string what = std::string("it has none of the signatures ") + kSignatures +
                             ", and is not a 15-sample module either";
    const ModuleLayout& l = r.layout;
    if (size < l.headerBytes) return what + " (shorter than a 15-sample header)";
    if (l.songLength == 0 || l.songLength > 128) return what + " (song length " + std::to_string(l.songLength) + ")";
    if (l.unplayable == kestel::Unplayable::OrderEntry)
        return what + " (order list names pattern " + std::to_string(l.orderList[size_t(l.unplayableAt)]) + ")";
    for (int s = 0; s < l.sampleCount; ++s) {
        const uint8_t* rec = kestel::sampleRecord(h, s);
        // In a sample record byte 25 is the volume, 0 to 64, and byte 24 the finetune, 0 to 15.
        // Other data read as a header tends to break these ranges.
        if (rec[25] > 64) return what + " (sample " + std::to_string(s + 1) + " has volume " + std::to_string(rec[25]) + ")";
        if (rec[24] > 15) return what + " (sample " + std::to_string(s + 1) + " has finetune " + std::to_string(rec[24]) + ")";
    }
    if (size < l.patternsEnd()) return what + " (too short for its patterns)";
    return {};
}

std::string whyRefused(const ModuleLayout& l) {
    switch (l.unplayable) {
    case kestel::Unplayable::SongLength:
        return "its song length is " + std::to_string(l.songLength) + ", and kestel2's loader plays at most 128 entries";
    case kestel::Unplayable::OrderEntry:
        return "entry " + std::to_string(l.unplayableAt) + " of its order list names pattern " +
               std::to_string(l.orderList[size_t(l.unplayableAt)]) + ", and kestel2's loader plays patterns 0 to 127 only";
    case kestel::Unplayable::None: break;
    }
    return {};
}

// Where the file ends, if before its data does, and what the loader makes of
// the rest: it reads zeros there.
std::string whatIsCutOff(const Report& r, size_t size) {
    const ModuleLayout& l = r.layout;
    // The size the header promises: header, patterns, then each sample's bytes in order.
    uint64_t expected = l.patternsEnd();
    for (int s = 0; s < l.sampleCount; ++s) expected += kestel::sampleFileBytes(r.header.data(), s);
    if (size >= expected) return {};
    std::string early = "it ends " + plural(expected - size, "byte", "bytes") + " early";
    if (size < l.headerBytes) return early + ", inside its header: the rest of the header reads as zeros, and no pattern or sample has any data";
    const uint32_t patternBytes = kestel::kPatternRows * 4u * l.channelCount;
    if (size < l.patternsEnd()) {
        // The cut is turned into a pattern and a row. With 4 channels a row is 16 bytes, so 40
        // bytes of pattern data end inside row 2 of pattern 0, and the message says "from row 2":
        // a row held only in part counts as missing.
        uint32_t in = uint32_t(size - l.headerBytes);
        uint32_t pattern = in / patternBytes, row = in % patternBytes / (4u * l.channelCount);
        std::string missing = "pattern " + std::to_string(pattern) + (row ? " from row " + std::to_string(row) : "");
        bool many = pattern < l.highestPattern;
        // If the highest pattern is 5, a cut in pattern 3 adds "and patterns 4 to 5", and one in
        // pattern 4 adds "and pattern 5".
        if (many)
            missing += pattern + 1 == l.highestPattern ? " and pattern " + std::to_string(l.highestPattern)
                                                       : " and patterns " + std::to_string(pattern + 1) + " to " + std::to_string(l.highestPattern);
        return early + ", in its pattern data: " + missing + (many ? " are missing and play" : " is missing and plays") +
               " as empty rows, and no sample has any data, so the song is silent";
    }
    // `at` walks over the samples' places in the file. If they start at 2108 with 1000, 4 and 500
    // bytes and the file has 2608, sample 1 lacks its last 500 bytes, sample 2 is passed over and
    // sample 3, due at 3112, has nothing.
    uint64_t at = l.patternsEnd();
    std::vector<std::string> parts;
    std::vector<int> gone;
    for (int s = 0; s < l.sampleCount; ++s) {
        uint32_t bytes = kestel::sampleFileBytes(r.header.data(), s);
        // A length of 1 or 2 words is no sample: the loader passes over it.
        if (at + bytes > size && bytes > 4) {
            if (at < size)
                parts.push_back("sample " + std::to_string(s + 1) + " lacks the last " + std::to_string(at + bytes - size) +
                                " of its " + std::to_string(bytes) + " bytes");
            else
                gone.push_back(s + 1);
        }
        // Samples too short to play are counted here too, as their bytes still take up room in the
        // file.
        at += bytes;
    }
    if (!gone.empty()) {
        std::string list;
        for (size_t i = 0; i < gone.size(); ++i)
            list += (i == 0 ? "" : i + 1 == gone.size() ? " and " : ", ") + std::to_string(gone[i]);
        parts.push_back(gone.size() == 1 ? "sample " + list + " has none of its data" : "samples " + list + " have none of theirs");
    }
    // What is missing belongs to samples the loader passes over, so nothing is lost to the ear.
    if (parts.empty()) return {};
    // There are two parts at most: the file's end can fall inside only one sample, and those after
    // it share one entry.
    std::string missing = parts[0] + (parts.size() > 1 ? ", and " + parts[1] : "");
    return early + ", in its sample data: " + missing + "; the missing sample data plays as silence";
}

struct Seen {
    int cells = 0;
    int order = 0, pattern = 0, row = 0, channel = 0;
};

std::vector<std::string> commandsWithoutEffect(const Report& r, const std::vector<uint8_t>& file) {
    const ModuleLayout& l = r.layout;
    std::map<std::string, Seen> seen;
    std::vector<std::string> order;  // kinds in the order they first come
    std::vector<bool> scanned(256, false);
    const uint32_t rowBytes = 4u * l.channelCount;
    // A song length of 0 is scanned as one entry.
    int entries = std::max<int>(l.songLength, 1);
    for (int o = 0; o < entries && o < 128; ++o) {
        int pattern = l.orderList[size_t(o)];
        // A pattern is scanned once however often the order list names it, so the counts are of
        // cells in the patterns, not of times played.
        if (scanned[size_t(pattern)]) continue;
        scanned[size_t(pattern)] = true;
        for (uint32_t row = 0; row < kestel::kPatternRows; ++row)
            for (int ch = 0; ch < l.channelCount; ++ch) {
                // A cell is 4 bytes, stored channel by channel within a row. In a 4-channel module
                // with 64-row patterns, row 2, channel 3 of pattern 1 lies 1024 + 32 + 8 = 1064
                // bytes past the header.
                size_t at = l.headerBytes + size_t(pattern) * kestel::kPatternRows * rowBytes + row * rowBytes + size_t(ch) * 4;
                if (at + 4 > file.size()) continue;
                // The command is the low half of the third byte and its parameter the fourth byte;
                // the high half belongs to the sample number and is masked off.
                const char* name = kestel::commandWithoutEffect(file[at + 2] & 0x0F, file[at + 3]);
                if (!name) continue;
                Seen& s = seen[name];
                if (s.cells++ == 0) {
                    // The first cell of a kind fixes the place that is reported; later ones only
                    // raise the count.
                    s = Seen{1, o, pattern, int(row), ch + 1};
                    order.push_back(name);
                }
            }
    }
    std::vector<std::string> out;
    // Goes by `order`, since the map would list the kinds alphabetically.
    for (const std::string& name : order) {
        const Seen& s = seen[name];
        out.push_back(name + " (" + plural(uint64_t(s.cells), "cell", "cells") + ", the first at order " + std::to_string(s.order) +
                      ", pattern " + std::to_string(s.pattern) + ", row " + std::to_string(s.row) + ", channel " +
                      std::to_string(s.channel) + ")");
    }
    return out;
}

// Stops at a zero byte or after n bytes, as a name that fills its field has no terminator. Other
// unprintable bytes become '?', and the padding spaces at the end go.
std::string text(const uint8_t* b, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && b[i]; ++i) s += b[i] >= 0x20 && b[i] <= 0x7E ? char(b[i]) : '?';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

Report examine(const std::vector<uint8_t>& file) {
    Report r;
    // Copies no more than the file has, so an empty or short file is judged with zeros for the
    // rest.
    std::copy_n(file.begin(), std::min(file.size(), r.header.size()), r.header.begin());
    r.layout = kestel::readModuleLayout(r.header.data());
    if (!r.layout.thirtyOneSamples) r.notAModule = whyNotAModule(r, file.size());
    r.refused = whyRefused(r.layout);
    // A file that is doubtful as a module but not refused goes on from here, so its missing data
    // and commands are reported too.
    if (!r.playable()) return r;
    r.cutOff = whatIsCutOff(r, file.size());
    r.withoutEffect = commandsWithoutEffect(r, file);
    for (int s = 0; s < r.layout.sampleCount; ++s) {
        uint32_t bytes = kestel::sampleFileBytes(r.header.data(), s);
        // A sample of 6 bytes takes 7 on the card, the last being its guard byte; one of 4 bytes
        // or fewer takes none.
        if (bytes > 4) r.cardBytes += std::min(bytes, kestel::kLongestSample) + 1;
    }
    return r;
}

std::string refusal(const Report& r, size_t fileBytes, const std::string& name) {
    // Comes first: an empty file has an all-zero header, and the reason drawn from that would
    // mislead.
    if (fileBytes == 0) return name + " is empty";
    if (!r.notAModule.empty()) return name + " is not a MOD file: " + r.notAModule;
    if (!r.playable()) return name + " is not a module kestel2 plays: " + r.refused;
    return {};
}

std::string title(const Report& r) { return text(r.header.data(), 20); }

// `sample` counts from 0, unlike the sample numbers in the messages.
std::string sampleName(const Report& r, int sample) { return text(kestel::sampleRecord(r.header.data(), sample), 22); }

}  // namespace modcheck
