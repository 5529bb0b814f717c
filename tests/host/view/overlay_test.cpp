// The tracker overlay against the music it shows: a module written here plays
// in the whole presentation on a PC with the card; at a chosen moment the
// overlay's view must name the entry, pattern, row, cells, speed and tempo the
// player is at, its lines must spell them, and the pixels it draws, read back
// glyph by glyph, must spell the lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "host/run/executable.h"
#include "host/view/overlay.h"
#include "host/view/tracker_view.h"
#include "player/tables.h"
#include "tests/support/harness.h"
#include "tests/support/mod_writer.h"

namespace {

using k2test::ModCell;
using k2test::ModFile;

constexpr uint8_t kOrders[] = {0, 2, 1};
constexpr uint8_t kEffects[] = {0x0, 0x4, 0xA, 0xC, 0x1};

// Every cell of the song tells its pattern, row and channel apart: its note,
// sample, effect and parameter all follow from them. Row 0 sets speed 3, row
// 1 tempo 150 (one row every 50 ms).
ModCell cellAt(int pattern, int row, int channel) {
    if (channel == 0 && row == 0) return ModCell{1, kestel::periodTable[0][12], 0xF, 0x03};
    if (channel == 0 && row == 1) return ModCell{1, kestel::periodTable[0][13], 0xF, 0x96};
    int note = (row + channel * 5 + pattern * 7) % 36;
    uint8_t sample = uint8_t(1 + (pattern * 7 + row + channel) % 31);
    if ((row + channel) % 4 == 3) return ModCell{0, 0, 0, 0};  // an empty cell now and then
    return ModCell{sample, kestel::periodTable[0][size_t(note)], kEffects[(row + channel) % 5], uint8_t(row * 3 + channel)};
}

ModFile song(int channels) {
    ModFile mod;
    mod.signature = channels == 4 ? "M.K." : channels == 6 ? "6CHN" : "8CHN";
    mod.channels = channels;
    k2test::ModSample s;
    s.data = k2test::squareWave(4096);
    s.loopStart = 0;
    s.loopLength = 2048;
    mod.samples.push_back(s);
    mod.songLength = 3;
    for (int i = 0; i < 3; ++i) mod.orders[size_t(i)] = kOrders[i];
    for (int n = 0; n < 3; ++n)
        for (int row = 0; row < 64; ++row)
            for (int c = 0; c < channels; ++c) mod.set(n, row, c, cellAt(n, row, c));
    return mod;
}

std::string writeModule(const ModFile& mod, const std::string& name) {
    std::string path = testing::TempDir() + "k2overlay_" + name + "_" + std::to_string(getpid()) + ".mod";
    EXPECT_TRUE(k2test::writeFile(path, mod.bytes()));
    return path;
}

struct Moment {
    host::TrackerView view;
    kestel::PlayerState player;
    uint16_t channelCount = 0;
    std::string console;
};

// The presentation with `modulePath` as its music (none when empty), looked
// at when frame `frame` begins.
Moment lookAt(const std::string& modulePath, uint64_t frame, bool card = true) {
    machine::MachineOptions o = k2test::pcOptions(card);
    if (!modulePath.empty()) o.drive[kestel::kOwnFileName] = modulePath;
    machine::Machine m(o);
    kestel::BuildSettings settings = k2test::testBuild();
    kestel::Presentation* program = nullptr;
    settings.observer = [&program](kestel::Presentation& p) { program = &p; };
    Moment at;
    m.callAtFrame(frame, [&] {
        at.view = host::observeTracker(program, m.gus());
        if (program) {
            at.player = program->player;
            at.channelCount = program->module.channelCount;
        }
        m.powerOff();
    });
    m.run(host::presentationExecutable(settings));
    at.console = m.consoleText();
    return at;
}

std::string expectedNote(uint16_t period) {
    if (period == 0) return "---";
    static const char* const kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    for (int n = 0; n < 36; ++n)
        if (kestel::periodTable[0][size_t(n)] == period) return kNames[n % 12] + std::to_string(1 + n / 12);
    return "?";
}

std::string hex(unsigned v, int digits) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

// A row as the viewer should read it, from the cells the test wrote.
std::string expectedRow(int pattern, int row, int channels, bool compact) {
    char number[4];
    std::snprintf(number, sizeof number, "%02d", row);
    std::string s = number;
    const std::string gap = compact ? "" : " ";
    for (int c = 0; c < channels; ++c) {
        ModCell cell = cellAt(pattern, row, c);
        s += "|" + expectedNote(cell.period) + gap + (cell.sample ? hex(cell.sample, 2) : "..") + gap +
             (cell.effect || cell.param ? hex(cell.effect, 1) + hex(cell.param, 2) : "...");
    }
    return s;
}

// Reads the drawn overlay back: each character cell's lit pixels, matched
// against the font (or counted as a meter's columns).
std::vector<std::string> readBack(const std::vector<uint8_t>& rgb, host::Size size, size_t lines) {
    host::OverlayPlacement o = host::placeOverlay(size, lines);
    const int s = o.scale, margin = 2 * s;
    auto lit = [&](int x, int y) {
        const uint8_t* p = &rgb[(size_t(y) * size.w + x) * 3];
        return std::max({p[0], p[1], p[2]}) > 0x60;
    };
    std::string charset;
    for (int c = 32; c < 127; ++c) charset += char(std::toupper(c));
    std::vector<std::string> text(lines);
    for (size_t n = 0; n < lines; ++n) {
        int top = o.panel.y + margin + int(n) * 6 * s;
        for (int i = 0; i < o.columns; ++i) {
            int left = o.panel.x + margin + i * 4 * s;
            uint8_t bits[5] = {};
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col) bits[row] = uint8_t(bits[row] | (lit(left + col * s, top + row * s) ? 4 >> col : 0));
            // A meter's cell lights whole columns from the left, the fourth
            // too when full; no glyph does either.
            bool columns = std::all_of(bits, bits + 5, [&](uint8_t b) { return b == bits[0]; }) &&
                           (bits[0] == 4 || bits[0] == 6 || bits[0] == 7);
            if (columns) {
                int quarters = bits[0] == 4 ? 1 : bits[0] == 6 ? 2 : lit(left + 3 * s, top) ? 4 : 3;
                text[n] += char(host::kMeterQuarter + quarters - 1);
                continue;
            }
            char found = '?';
            int matches = 0;
            for (char c : charset) {
                const uint8_t* g = host::glyphOf(c);
                if (std::equal(g, g + 5, bits)) {
                    if (matches == 0 || found == ' ') found = c;
                    ++matches;
                }
            }
            text[n] += found;
        }
        while (!text[n].empty() && text[n].back() == ' ') text[n].pop_back();
    }
    return text;
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

struct Channels {
    int count;
    bool compactAt320;  // eight channels do not fit the PC's width in full
};

class Overlay : public testing::TestWithParam<Channels> {};

TEST_P(Overlay, ShowsTheEntryPatternRowCellsSpeedAndTempoThePlayerIsAt) {
    const int channels = GetParam().count;
    std::string path = writeModule(song(channels), std::to_string(channels));
    // Six seconds in: the start-up's lines are done and the song plays.
    Moment at = lookAt(path, 420);
    std::remove(path.c_str());
    ASSERT_NE(at.console.find("found at"), std::string::npos) << at.console;
    const host::TrackerView& v = at.view;
    ASSERT_TRUE(v.music);
    EXPECT_EQ(v.channels, channels);
    EXPECT_EQ(v.order, at.player.playingOrder);
    EXPECT_EQ(v.pattern, kOrders[at.player.playingOrder]);
    EXPECT_EQ(v.row, at.player.lastRow);
    EXPECT_EQ(v.songLength, 3);
    EXPECT_EQ(v.speed, 3);
    EXPECT_EQ(v.tempo, 150);
    for (int i = 0; i < int(v.rows.size()); ++i) {
        int row = v.row - host::TrackerView::kRowsAround + i;
        if (row < 0 || row > 63) {
            EXPECT_FALSE(v.rows[size_t(i)]) << "row " << row;
            continue;
        }
        ASSERT_TRUE(v.rows[size_t(i)]) << "row " << row;
        for (int c = 0; c < channels; ++c) {
            ModCell want = cellAt(v.pattern, row, c);
            const host::TrackerCell& got = (*v.rows[size_t(i)])[size_t(c)];
            EXPECT_EQ(got, (host::TrackerCell{want.sample, want.period, want.effect, want.param}))
                << "row " << row << " channel " << c;
        }
    }

    // The lines, at the PC's width and at the window's.
    for (host::Size size : {host::Size{320, 200}, host::Size{960, 720}, host::Size{720, 400}}) {
        int columns = host::overlayColumns(size);
        // Cells in full ("C-2 01 A0F") where they fit, else without spaces.
        bool compact = 2 + channels * 11 > columns;
        if (size.w == 320) {
            EXPECT_EQ(compact, GetParam().compactAt320);
        }
        auto lines = host::overlayLines(v, host::OverlayMode::Tracker, columns);
        ASSERT_EQ(lines.size(), 9u);
        char head[80];
        std::snprintf(head, sizeof head, "ORDER %02d/03 PATTERN %02d ROW %02d SPEED 3 TEMPO 150", v.order, v.pattern, v.row);
        EXPECT_EQ(lines[0].text.substr(0, std::string(head).size()), head);
        for (int i = 0; i < 7; ++i) {
            int row = v.row - 3 + i;
            std::string want = row < 0 || row > 63 ? "" : expectedRow(v.pattern, row, channels, compact);
            EXPECT_EQ(lines[size_t(1 + i)].text, want) << size.w << " wide, line " << 1 + i;
            EXPECT_EQ(lines[size_t(1 + i)].current, i == 3);
        }
        for (const auto& line : lines) {
            EXPECT_LE(int(line.text.size()), columns) << size.w << " wide: " << line.text;
            EXPECT_EQ(line.ink.size(), line.text.size());
        }

        // What the viewer sees: the pixels, read back, spell the lines.
        std::vector<uint8_t> rgb(size_t(size.w) * size.h * 3, 0);
        host::Canvas canvas{size, host::Rect{0, 0, size.w, size.h}, rgb.data(), size.w * 3, host::Canvas::Layout::Rgb24};
        host::drawOverlay(lines, canvas);
        std::vector<std::string> seen = readBack(rgb, size, lines.size());
        for (size_t n = 0; n < lines.size(); ++n) EXPECT_EQ(seen[n], upper(lines[n].text)) << size.w << " wide, line " << n;
        // Nothing is drawn above the panel.
        host::OverlayPlacement o = host::placeOverlay(size, lines.size());
        EXPECT_TRUE(std::all_of(rgb.begin(), rgb.begin() + std::ptrdiff_t(size_t(o.panel.y) * size.w * 3),
                                [](uint8_t b) { return b == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, Overlay, testing::Values(Channels{4, false}, Channels{6, false}, Channels{8, true}),
                         [](const auto& info) { return std::to_string(info.param.count) + "Channels"; });

TEST(OverlayMeters, FollowTheCardsVoicesNotTheSong) {
    // Channel 0 holds a loud looping note; channel 1 never plays.
    ModFile mod;
    k2test::ModSample s;
    s.data = k2test::squareWave(4096, 32, 100);
    s.loopStart = 0;
    s.loopLength = 2048;
    mod.samples.push_back(s);
    mod.set(0, 0, 0, ModCell{1, 428, 0, 0});
    std::string path = writeModule(mod, "meters");
    Moment at = lookAt(path, 420);
    std::remove(path.c_str());
    ASSERT_TRUE(at.view.music);
    EXPECT_GT(at.view.level[0], 0.25);
    EXPECT_EQ(at.view.level[1], 0.0);
    auto lines = host::overlayLines(at.view, host::OverlayMode::Tracker, 80);
    const std::string& meters = lines.back().text;
    // Channel 0's bar starts after the row number and its separator.
    EXPECT_EQ(meters[3], host::kMeterFull);
    EXPECT_EQ(meters.find_first_not_of(' ', 14), std::string::npos) << "channel 1's meter is empty";
}

TEST(OverlayWithoutMusic, SaysSoWithoutTheCardAndWhenTheModuleFailsToLoad) {
    struct Case {
        const char* name;
        bool card;
        std::string module;
    };
    const Case kCases[] = {
        {"no card", false, ""},
        {"no module", true, "/nonexistent/k2-no-such-module.mod"},
    };
    for (const Case& c : kCases) {
        Moment at = lookAt(c.module, 420, c.card);
        EXPECT_FALSE(at.view.music) << c.name;
        auto lines = host::overlayLines(at.view, host::OverlayMode::Tracker, 80);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].text, "NO MUSIC") << c.name;
    }
    EXPECT_TRUE(host::overlayLines(host::TrackerView{}, host::OverlayMode::Off, 80).empty());
}

TEST(OverlayHelp, ListsEveryKeyOfTheFrontEnd) {
    auto lines = host::overlayLines(host::TrackerView{}, host::OverlayMode::Help, 80);
    std::string all;
    for (const auto& l : lines) all += l.text + "\n";
    for (const char* key : {"F1", "Pause F5", "F6", "F7", "F8", "F9", "F11", "F12"})
        EXPECT_NE(all.find(std::string(key) + " "), std::string::npos) << key << " in\n" << all;
    EXPECT_EQ(host::nextOverlayMode(host::OverlayMode::Off), host::OverlayMode::Tracker);
    EXPECT_EQ(host::nextOverlayMode(host::OverlayMode::Tracker), host::OverlayMode::Help);
    EXPECT_EQ(host::nextOverlayMode(host::OverlayMode::Help), host::OverlayMode::Off);
}

TEST(OverlayFont, DrawsEveryCharacterItsLinesAndMessagesUse) {
    // The help, the tracker's names and the window's messages ("...; give
    // --save-keys", "F's \"name\"") use these: none may come out as '?'.
    const std::string used = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ;:,.'\"()/-+=%!_<>|*#";
    for (char c : used) {
        if (c == '?') continue;
        EXPECT_NE(host::glyphOf(c), host::glyphOf('?')) << "'" << c << "' has no glyph";
    }
    EXPECT_NE(host::glyphOf(';'), host::glyphOf(':'));
    EXPECT_NE(host::glyphOf('"'), host::glyphOf('\''));
}

TEST(NoteNames, NameEveryPeriodOfTheTableAndNothingForZero) {
    for (int n = 0; n < 36; ++n) EXPECT_EQ(host::noteName(kestel::periodTable[0][size_t(n)]), expectedNote(kestel::periodTable[0][size_t(n)]));
    // Between two notes, the nearer; an octave below the table, octave 0.
    EXPECT_EQ(host::noteName(440), "C-2");
    EXPECT_EQ(host::noteName(441), "B-1");
    EXPECT_EQ(host::noteName(0), "---");
    EXPECT_EQ(host::noteName(1712), "C-0");
}

}  // namespace
