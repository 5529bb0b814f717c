/*
 * Turns a tracker view or the key table into lines of inked characters and paints them over a
 * picture at its output resolution. The text is built first, with wide or compact cells according
 * to the columns at hand; drawing then takes the finished lines and works out scale and panel from
 * the picture's full size. Both halves use the same scale and margin, so they agree on the column
 * count. Clipping to the reach comes last, so a part of the picture can be drawn with the layout
 * of the whole.
 */
#include "host/view/overlay.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "host/view/keys.h"

namespace host {

namespace {

// ---------------------------------------------------------------- the font

struct Glyph {
    char c;
    // One number a row, its bit 4 the left pixel: the A's 2, 5, 7, 5, 5 reads .X. X.X XXX X.X X.X
    // from the top.
    uint8_t rows[5];
};

// Three pixels wide, five high, in a cell of four by six: small enough for
// eight channels across the PC's 320 pixels, whole multiples of it above.
constexpr Glyph kFont[] = {
    {' ', {0, 0, 0, 0, 0}},
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}},
    {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}},
    {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}},
    {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}},
    {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}},
    {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}},
    {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}},
    {'-', {0, 0, 7, 0, 0}}, {'#', {5, 7, 5, 7, 5}}, {'.', {0, 0, 0, 0, 2}}, {':', {0, 2, 0, 2, 0}},
    {'/', {1, 1, 2, 4, 4}}, {'+', {0, 2, 7, 2, 0}}, {'(', {1, 2, 2, 2, 1}}, {')', {4, 2, 2, 2, 4}},
    {',', {0, 0, 0, 2, 4}}, {'!', {2, 2, 2, 0, 2}}, {'?', {7, 1, 2, 0, 2}}, {'=', {0, 7, 0, 7, 0}},
    {'<', {1, 2, 4, 2, 1}}, {'>', {4, 2, 1, 2, 4}}, {'%', {5, 1, 2, 4, 5}}, {'\'', {2, 2, 0, 0, 0}},
    {'_', {0, 0, 0, 0, 7}}, {'|', {2, 2, 2, 2, 2}}, {'*', {0, 5, 2, 5, 0}}, {';', {0, 2, 0, 2, 4}},
    {'"', {5, 5, 0, 0, 0}},
};

// Built once, on the first call. Characters without a glyph stay null here, and glyphOf turns them
// into a question mark. The table is indexed by the character itself, so a glyph added to the font
// must have a code below 128.
const std::array<const uint8_t*, 128>& fontIndex() {
    static const std::array<const uint8_t*, 128> index = [] {
        std::array<const uint8_t*, 128> t{};
        for (const Glyph& g : kFont) t[size_t(g.c)] = g.rows;
        return t;
    }();
    return index;
}

// ---------------------------------------------------------------- colours

constexpr uint32_t inkColour(Ink ink) {
    switch (ink) {
    case Ink::Dim: return 0x707888;
    case Ink::Text: return 0xD8D8D8;
    case Ink::Note: return 0xFFFFFF;
    case Ink::Sample: return 0x78C8FF;
    case Ink::Effect: return 0xFFC85A;
    case Ink::Meter: return 0x5ADC78;
    case Ink::Title: return 0xFFFFA0;
    }
    return 0xFFFFFF;
}

// Added to channels already cut to 0x1F at most. The largest byte here is 0x58, and 0x1F + 0x58 =
// 0x77, so no channel carries into the next; a brighter tint must keep each byte at 0xE0 or below.
constexpr uint32_t kPanelTint = 0x080C18;
constexpr uint32_t kCurrentTint = 0x303858;

// ---------------------------------------------------------------- lines

struct LineBuilder {
    OverlayLine line;
    // Text and ink grow together, one ink for each character, which is what lets the drawing look
    // up both by the same index.
    void add(const std::string& text, Ink ink) {
        line.text += text;
        line.ink.insert(line.ink.end(), text.size(), ink);
    }
};

// The digits are a minimum, filled with zeros: 10 in two digits is "0A". A value that needs more
// digits takes them, and moves what follows on the line.
std::string hex(unsigned value, int digits) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

std::string decimal(int value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", digits, value);
    return buf;
}

// A cell as trackers write it: note, sample, effect; dots for nothing.
void addCell(LineBuilder& b, const TrackerCell& c, bool compact) {
    // A period of 0 means no note here: its text still takes its place in the cell, but in the dim
    // ink.
    std::string note = noteName(c.period);
    b.add(note, c.period ? Ink::Note : Ink::Dim);
    if (!compact) b.add(" ", Ink::Dim);
    if (c.sample) b.add(hex(c.sample, 2), Ink::Sample);
    else b.add("..", Ink::Dim);
    if (!compact) b.add(" ", Ink::Dim);
    // Effect 0 with a parameter is an effect too: 0 with 0x37 is written "037", and dots appear
    // just when both are 0.
    if (c.effect || c.param) b.add(hex(c.effect, 1) + hex(c.param, 2), Ink::Effect);
    else b.add("...", Ink::Dim);
}

// These widths must match what addCell writes: 3 + 1 + 2 + 1 + 3 characters wide, 3 + 2 + 3
// compact. The choice of cell and the length of the meters rest on them.
constexpr int kWideCell = 10;    // "C-2 01 A0F"
constexpr int kCompactCell = 8;  // "C-201A0F"

std::vector<OverlayLine> trackerLines(const TrackerView& v, int columns) {
    std::vector<OverlayLine> lines;
    LineBuilder head;
    if (!v.music) {
        head.add("NO MUSIC", Ink::Text);
        lines.push_back(head.line);
        return lines;
    }
    head.add("ORDER ", Ink::Dim);
    head.add(decimal(v.order, 2) + "/" + decimal(v.songLength, 2), Ink::Text);
    head.add(" PATTERN ", Ink::Dim);
    head.add(decimal(v.pattern, 2), Ink::Text);
    head.add(" ROW ", Ink::Dim);
    head.add(decimal(v.row, 2), Ink::Text);
    head.add(" SPEED ", Ink::Dim);
    head.add(std::to_string(v.speed), Ink::Text);
    head.add(" TEMPO ", Ink::Dim);
    head.add(std::to_string(v.tempo), Ink::Text);
    const std::string hint = "F1 KEYS";
    // The hint goes flush right, and is left out unless two blanks or more remain before it. With
    // 79 columns and 47 characters so far, 79 - 47 - 7 gives 25 blanks.
    if (int(head.line.text.size() + hint.size()) + 2 <= columns) {
        head.add(std::string(size_t(columns) - head.line.text.size() - hint.size(), ' '), Ink::Dim);
        head.add(hint, Ink::Dim);
    }
    lines.push_back(head.line);

    // Two characters of row number, then a bar and a cell for each channel. In 79 columns four
    // channels take 2 + 4 * 11 = 46 and stay wide; eight would take 90, so they go compact at 2 +
    // 8 * 9 = 74.
    bool compact = 2 + v.channels * (1 + kWideCell) > columns;
    int cellWidth = compact ? kCompactCell : kWideCell;
    for (size_t i = 0; i < v.rows.size(); ++i) {
        LineBuilder b;
        const auto& row = v.rows[i];
        // A place with no row still gives an empty line, so the current row keeps its height on
        // the panel and the number of lines doesn't change near a pattern's ends.
        if (row) {
            bool current = int(i) == TrackerView::kRowsAround;
            b.add(decimal(v.row - TrackerView::kRowsAround + int(i), 2), current ? Ink::Title : Ink::Dim);
            for (int c = 0; c < v.channels; ++c) {
                b.add("|", Ink::Dim);
                addCell(b, (*row)[size_t(c)], compact);
            }
            b.line.current = current;
        }
        lines.push_back(b.line);
    }
    // A meter under each channel's cells, a quarter of a character a step.
    LineBuilder meters;
    // Blanks stand in for the row number, and below for each bar, so that the meters line up with
    // the cells above.
    meters.add("  ", Ink::Dim);
    for (int c = 0; c < v.channels; ++c) {
        meters.add(" ", Ink::Dim);
        // Rounded to the nearest quarter: a fraction of 0.3 over 8 characters is 0.3 * 32 + 0.5 =
        // 10.1, so 10 quarters.
        int quarters = int(meterFraction(v.level[size_t(c)]) * cellWidth * 4 + 0.5);
        std::string bar;
        for (int k = 0; k < cellWidth; ++k) {
            // What is left for this character after the ones before it. Of 10 quarters, the first
            // two characters get 4 each, the third 2, and the rest are blank.
            int lit = std::clamp(quarters - 4 * k, 0, 4);
            bar += lit ? char(kMeterQuarter + lit - 1) : ' ';
        }
        meters.add(bar, Ink::Meter);
    }
    lines.push_back(meters.line);
    return lines;
}

std::vector<OverlayLine> helpLines() {
    std::vector<OverlayLine> lines;
    LineBuilder title;
    title.add("THE WINDOW'S OWN KEYS; NONE OF THEM REACHES THE PC", Ink::Title);
    lines.push_back(title.line);
    size_t width = 0;
    // The longest key text sets the column where the descriptions start, two blanks after it. The
    // table is walked once to measure and again to write.
    for (const HostKey& k : kHostKeys) width = std::max(width, std::string(k.keys).size());
    for (const HostKey& k : kHostKeys) {
        LineBuilder b;
        std::string keys = k.keys;
        b.add(keys + std::string(width + 2 - keys.size(), ' '), Ink::Title);
        b.add(k.what, Ink::Text);
        lines.push_back(b.line);
    }
    LineBuilder rest;
    rest.add("EVERY OTHER KEY GOES TO THE PC", Ink::Dim);
    lines.push_back(rest.line);
    return lines;
}

// ---------------------------------------------------------------- pixels

// The canvas's pixel at (x, y) of the picture, or null outside its reach.
struct Pixels {
    const Canvas& c;
    // Depends on c, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    int bytes = c.layout == Canvas::Layout::Rgb24 ? 3 : 4;

    // Checks nothing itself: the point must lie within the reach before the address is used.
    // darken and fill see to that by clipping their rectangle first.
    uint8_t* at(int x, int y) const {
        return c.pixels + size_t(y - c.reach.y) * size_t(c.pitch) + size_t(x - c.reach.x) * size_t(bytes);
    }
    uint32_t get(const uint8_t* p) const {
        // The top byte of a word is no colour and is masked off, so the result is 0x00RRGGBB
        // whatever the layout.
        if (c.layout == Canvas::Layout::Xrgb32) return *reinterpret_cast<const uint32_t*>(p) & 0xFFFFFF;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    void put(uint8_t* p, uint32_t rgb) const {
        if (c.layout == Canvas::Layout::Xrgb32) {
            *reinterpret_cast<uint32_t*>(p) = rgb;
            return;
        }
        p[0] = uint8_t(rgb >> 16);
        p[1] = uint8_t(rgb >> 8);
        p[2] = uint8_t(rgb);
        // The overlay's pixels are made opaque, whatever alpha was there.
        if (c.layout == Canvas::Layout::Rgba32) p[3] = 255;
    }
    // The rectangle clipped to the reach.
    Rect clip(Rect r) const {
        int x0 = std::max(r.x, c.reach.x), y0 = std::max(r.y, c.reach.y);
        int x1 = std::min(r.x + r.w, c.reach.x + c.reach.w), y1 = std::min(r.y + r.h, c.reach.y + c.reach.h);
        // A rectangle wholly outside the reach comes out with a width or height of 0 rather than a
        // negative one, so the loops over it write nothing.
        return Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }
    // An eighth of the picture shows through, tinted: enough to see where
    // the overlay is, too little to get in the way of its text.
    void darken(Rect r, uint32_t tint) const {
        r = clip(r);
        for (int y = r.y; y < r.y + r.h; ++y) {
            uint8_t* p = at(r.x, y);
            // Shifting the whole word lets low bits of one channel fall into the next; the mask
            // removes them. White becomes 0x1F1F1F, and with the panel's tint 0x272B37.
            for (int x = 0; x < r.w; ++x, p += bytes) put(p, ((get(p) >> 3) & 0x1F1F1F) + tint);
        }
    }
    void fill(Rect r, uint32_t rgb) const {
        r = clip(r);
        for (int y = r.y; y < r.y + r.h; ++y) {
            uint8_t* p = at(r.x, y);
            for (int x = 0; x < r.w; ++x, p += bytes) put(p, rgb);
        }
    }
};

}  // namespace

OverlayMode nextOverlayMode(OverlayMode mode) {
    switch (mode) {
    case OverlayMode::Off: return OverlayMode::Tracker;
    case OverlayMode::Tracker: return OverlayMode::Help;
    case OverlayMode::Help: return OverlayMode::Off;
    }
    return OverlayMode::Off;
}

const uint8_t* glyphOf(char c) {
    // toupper takes values of an unsigned char, and a plain char may be negative, hence the inner
    // cast. Codes from 128 up have no place in the index and become the question mark, so the
    // result is not null as long as the font holds that glyph.
    unsigned u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
    const uint8_t* g = u < 128 ? fontIndex()[u] : nullptr;
    return g ? g : fontIndex()[size_t('?')];
}

std::vector<OverlayLine> overlayLines(const TrackerView& view, OverlayMode mode, int columns) {
    switch (mode) {
    // No lines at all, which drawOverlay takes as nothing to draw, not even the panel.
    case OverlayMode::Off: return {};
    case OverlayMode::Tracker: return trackerLines(view, columns);
    case OverlayMode::Help: return helpLines();
    }
    return {};
}

namespace {
constexpr int kCellWidth = 4, kCellHeight = 6;
// The largest whole multiple of 320x200 that fits both ways, and at least 1: 1280x960 gives the
// lesser of 4 and 4, 720x400 the lesser of 2 and 2.
int scaleFor(Size picture) { return std::max(1, std::min(picture.w / 320, picture.h / 200)); }
int marginFor(int scale) { return 2 * scale; }
}  // namespace

int overlayColumns(Size picture) {
    int s = scaleFor(picture);
    // At 320 pixels across, (320 - 4) / 4 = 79 characters; at 720 the scale is 2, so (720 - 8) / 8
    // = 89. A picture narrower than its margins gets 0.
    return std::max(0, (picture.w - 2 * marginFor(s)) / (kCellWidth * s));
}

std::vector<OverlayLine> overlayLinesFor(const OverlayContent& content, Size picture) {
    return overlayLines(content.view, content.mode, overlayColumns(picture));
}

OverlayPlacement placeOverlay(Size picture, size_t lines) {
    OverlayPlacement o;
    o.scale = scaleFor(picture);
    o.columns = overlayColumns(picture);
    // Ten lines at scale 1 need 10 * 6 + 4 = 64 pixels, so on a height of 200 the panel starts at
    // 136. With more lines than fit, the panel stops at the picture's height and the last lines
    // run off the bottom.
    int height = std::min(picture.h, int(lines) * kCellHeight * o.scale + 2 * marginFor(o.scale));
    o.panel = Rect{0, picture.h - height, picture.w, height};
    return o;
}

void drawOverlay(const std::vector<OverlayLine>& lines, const Canvas& canvas) {
    if (lines.empty() || !canvas.pixels) return;
    // Laid out on the whole picture, not on the reach, so that a canvas covering a part gets
    // exactly its share of the same overlay.
    OverlayPlacement o = placeOverlay(canvas.size, lines.size());
    Pixels px{canvas};
    px.darken(o.panel, kPanelTint);
    const int s = o.scale, margin = marginFor(s);
    for (size_t n = 0; n < lines.size(); ++n) {
        const OverlayLine& line = lines[n];
        int top = o.panel.y + margin + int(n) * kCellHeight * s;
        // This darkens pixels the panel has darkened already, so less of the picture shows
        // through: white, by now 0x272B37, ends as 0x343D5E.
        if (line.current) px.darken(Rect{o.panel.x, top, o.panel.w, kCellHeight * s}, kCurrentTint);
        int count = std::min<int>(int(line.text.size()), o.columns);
        for (int i = 0; i < count; ++i) {
            char c = line.text[size_t(i)];
            if (c == ' ') continue;
            uint32_t colour = inkColour(i < int(line.ink.size()) ? line.ink[size_t(i)] : Ink::Text);
            int left = o.panel.x + margin + i * kCellWidth * s;
            // Meter characters must be caught before the font is asked: it has no glyph for them
            // and would give question marks. Full ones fill all four columns of the cell, so
            // neighbours join into one bar, while the sixth pixel row stays free.
            if (c >= kMeterQuarter && c <= kMeterFull) {
                int lit = c - kMeterQuarter + 1;
                px.fill(Rect{left, top, lit * s, 5 * s}, colour);
                continue;
            }
            const uint8_t* g = glyphOf(c);
            // The mask starts at bit 2 for the left column and moves right; each set bit becomes a
            // square of s by s pixels.
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (g[row] & (4 >> col)) px.fill(Rect{left + col * s, top + row * s, s, s}, colour);
        }
    }
}

}  // namespace host
