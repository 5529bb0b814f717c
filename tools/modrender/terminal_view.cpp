/*
 * Turns one snapshot of the player's state into lines of plain text, made anew on each call with
 * nothing kept between calls. viewLines() stacks them from the top down: file and time, status,
 * channel names, pattern rows, meters, warnings, and the keys last. One column width, worked out
 * from the terminal's width and the channel count, sizes names, cells and meters alike. Lines are
 * cut to the width as they are added, but the height is settled only at the end.
 */
#include "tools/modrender/terminal_view.h"

#include <algorithm>
#include <cstdio>

#include "tools/modrender/description.h"

namespace modrender {

namespace {

// Only cuts, never pads. The first test keeps a negative width from becoming a huge size_t in
// resize().
std::string fit(std::string s, int width) {
    if (width <= 0) return "";
    if (int(s.size()) > width) s.resize(size_t(width));
    return s;
}

std::string hex(int v, int digits) {
    char b[8];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

// "C-2 01 A0F", or as much of it as the column has room for.
std::string cell(const host::TrackerCell& c, int width) {
    std::string note = c.period ? host::noteName(c.period) : "---";
    std::string sample = c.sample ? hex(c.sample, 2) : "..";
    // Effect 0 with a parameter is still an effect: 0 and 0x37 show as "037", and only both at
    // zero give dots.
    std::string effect = c.effect || c.param ? hex(c.effect, 1) + hex(c.param, 2) : "...";
    std::string all = note + " " + sample + " " + effect;
    if (width >= int(all.size())) return all + std::string(size_t(width) - all.size(), ' ');
    std::string shorter = note + " " + sample;
    if (width >= int(shorter.size())) return shorter + std::string(size_t(width) - shorter.size(), ' ');
    return fit(note, width);
}

}  // namespace

std::vector<std::string> viewLines(const ViewState& v, int width, int height) {
    std::vector<std::string> out;
    const host::TrackerView& t = v.tracker;
    char b[256];
    std::string right = minutes(v.seconds) + (v.length > 0 ? " / " + minutes(v.length) : "");
    std::string left = "modrender  " + v.file + (v.files > 1 ? "  (" + std::to_string(v.fileIndex + 1) + " of " +
                                                                    std::to_string(v.files) + ")"
                                                              : "");
    // The spaces push the time to the right edge; on a narrow terminal two remain and fit() cuts
    // the time instead.
    int gap = std::max(2, width - int(left.size()) - int(right.size()));
    out.push_back(fit(left + std::string(size_t(gap), ' ') + right, width));
    std::string title = v.title.empty() ? "" : "\"" + v.title + "\"  ";
    std::snprintf(b, sizeof b, "%sorder %d of %d  pattern %d  row %02d  speed %d  tempo %d  gain %+.0f dB%s",
                  title.c_str(), t.order + 1, t.songLength, t.pattern, t.row, t.speed, t.tempo, v.gainDb,
                  v.paused ? "  [paused]" : "");
    out.push_back(fit(b, width));
    out.push_back("");

    const int channels = std::max(1, t.channels);
    // Four characters of row label and one spare come off the width, and each channel gives one to
    // its bar: 80 columns and 8 channels make 75 / 8 - 1 = 8, enough for note and sample but not
    // the effect.
    const int column = std::max(3, (width - 5) / channels - 1);
    std::string head = "    ";
    for (int c = 0; c < t.channels; ++c) {
        std::string name = std::to_string(c + 1) + (v.muted >> c & 1 ? " muted" : "");
        head += "|" + fit(name + std::string(size_t(std::max(0, column - int(name.size()))), ' '), column);
    }
    out.push_back(fit(head, width));
    for (size_t i = 0; i < t.rows.size(); ++i) {
        int row = t.row - host::TrackerView::kRowsAround + int(i);
        bool playing = int(i) == host::TrackerView::kRowsAround;
        std::string line;
        // A row with nothing to show still adds an empty line, so the meters below stay at the
        // same height.
        if (t.music && t.rows[i]) {
            std::snprintf(b, sizeof b, "%s%02d ", playing ? ">" : " ", row);
            line = b;
            for (int c = 0; c < t.channels; ++c) line += "|" + cell((*t.rows[i])[size_t(c)], column);
        }
        out.push_back(fit(line, width));
    }
    // A meter under each channel: quarters of a cell, 40 dB across.
    std::string meter = "    ";
    const char* steps[] = {" ", ".", ":", "|"};
    for (int c = 0; c < t.channels; ++c) {
        int quarters = v.muted >> c & 1 ? 0 : int(host::meterFraction(t.level[size_t(c)]) * column * 4 + 0.5);
        std::string m;
        for (int k = 0; k < column; ++k) {
            // Cell k's share of the quarters: 10 of them give "##:", then spaces. A full cell is
            // 4, one past the end of `steps`, hence its own case.
            int q = std::clamp(quarters - 4 * k, 0, 4);
            m += q == 4 ? "#" : steps[q];
        }
        meter += "|" + m;
    }
    out.push_back(fit(meter, width));
    out.push_back("");
    for (const std::string& w : v.warnings) {
        // Long warnings take as many lines as they need, up to three, broken
        // between words.
        std::string line = "! ";
        int lines = 0;
        size_t at = 0;
        while (at < w.size() && lines < 3) {
            size_t end = w.find(' ', at);
            std::string word = w.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // A size above 2 means a word follows the prefix, so a word too long for any line is
            // not preceded by an empty one.
            if (line.size() > 2 && int(line.size() + word.size()) >= width) {
                out.push_back(fit(line, width));
                ++lines;
                line = "  ";
            }
            line += word + " ";
            at = end == std::string::npos ? w.size() : end + 1;
        }
        // After three full lines the rest of the warning is dropped.
        if (lines < 3 && line.size() > 2) out.push_back(fit(line, width));
    }
    std::string keys = v.soloPending ? "solo which channel? 1-8, or 0 for all"
                                     : "space pause  <- -> 10 s  up/down order  1-8 mute  s solo  +/- gain  n/p file  q quit";
    while (int(out.size()) < height - 1) out.push_back("");
    // What doesn't fit goes from the bottom, warnings first; the keys line is added even at height
    // 0.
    if (int(out.size()) > height - 1) out.resize(size_t(std::max(0, height - 1)));
    out.push_back(fit(keys, width));
    return out;
}

}  // namespace modrender
