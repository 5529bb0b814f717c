/*
 * Takes a snapshot of the running module player and turns it into plain values for display.
 * observeTracker copies the player's position, cuts the surrounding rows out of the raw pattern
 * store and asks voiceLevel for each channel's loudness, which sampleAt reads from the card's
 * memory. noteName and meterFraction are pure conversions for whoever draws the result. Nothing is
 * kept between calls.
 */
#include "host/view/tracker_view.h"

#include <algorithm>
#include <cmath>

#include "machine/gus/gf1.h"
#include "startup/program.h"

namespace host {

namespace {

constexpr double kPictureHz = 70.086;
// What a voice passes over in one picture is at most this much of its sample:
// enough for a peak, and a bound on the work.
constexpr uint32_t kMostBytesLooked = 4096;

// The voice's sample as the card fetches it: 8-bit bytes, or 16-bit words
// whose address keeps its 256 KB bank.
int sampleAt(const machine::Gf1& card, const machine::gf1::Voice& v, uint32_t address) {
    // Both widths come back as -128..127. Word address 0x40001 becomes byte 0x40002: the bank bits
    // stay and only the lower 17 bits double.
    if (v.control & machine::gf1::kSixteenBit) {
        uint32_t b = (address & 0xC0000) | ((address & 0x1FFFF) << 1);
        return int16_t(uint16_t(card.dram(b) | card.dram(b + 1) << 8)) / 256;
    }
    return int8_t(card.dram(address));
}

double voiceLevel(const machine::Gf1& card, unsigned n) {
    namespace gf1 = machine::gf1;
    const gf1::Voice& v = card.voice(n);
    if (!v.running()) return 0;
    // Positions carry 9 fraction bits: a frequency of 1024 gives 512 / 512, one sample per output
    // frame.
    double perFrame = double(v.frequency >> 1) / 512.0;
    double frames = card.outputRateHz() / kPictureHz;
    uint32_t bytes = uint32_t(std::clamp(perFrame * frames, 1.0, double(kMostBytesLooked)));
    uint32_t at = v.position >> 9, start = v.start >> 9, end = v.end >> 9;
    bool backward = v.control & gf1::kBackward;
    bool loops = v.control & gf1::kLoop;
    int peak = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        peak = std::max(peak, std::abs(sampleAt(card, v, at)));
        // The bound is tested before stepping, so a backward voice at address 0 cannot wrap below
        // it. An empty loop stops the scan.
        if (!backward && at >= end) {
            if (!loops || end <= start) break;
            at = start;
        } else if (backward && at <= start) {
            if (!loops || end <= start) break;
            at = end;
        } else {
            at = backward ? at - 1 : at + 1;
        }
    }
    return std::min(1.0, peak / 128.0 * gf1::volumeGain(v.volume));
}

}  // namespace

std::string noteName(uint16_t period) {
    if (period == 0) return "---";
    static const char* const kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    // 428 is C of octave 2; twelve equal steps an octave.
    int n = int(std::lround(12 * std::log2(428.0 / period)));
    int octave = 2 + int(std::floor(n / 12.0));
    // % keeps the sign in C++, so 12 is added. Period 453 gives n = -1, which is B-1.
    int name = ((n % 12) + 12) % 12;
    if (octave < 0 || octave > 9) return "???";
    return std::string(kNames[name]) + char('0' + octave);
}

double meterFraction(double level) {
    if (level <= 0) return 0;
    // A level of 0.1 is -20 dB and gives 0.5; 0.01 and below give 0.
    return std::clamp(1 + 20 * std::log10(level) / 40, 0.0, 1.0);
}

TrackerView observeTracker(const kestel::Presentation* program, const machine::Gf1* card) {
    TrackerView view;
    if (!program) return view;
    const kestel::Presentation& p = *program;
    const kestel::PlayerState& s = p.player;
    const kestel::ModuleModel& m = p.module;
    if (p.startup.gusMissing || !s.running || !m.patterns || s.rowsRead == 0) return view;
    view.music = true;
    view.channels = std::min<int>(m.channelCount, TrackerView::kMaxChannels);
    view.order = s.playingOrder;
    view.songLength = m.songLength;
    view.pattern = m.orderList[s.playingOrder & 127];
    view.row = s.lastRow;
    view.speed = s.speed;
    view.tempo = s.tempo;
    // The stride counts all the module's channels, even those beyond kMaxChannels that are not
    // shown.
    const uint32_t rowBytes = uint32_t(m.channelCount) * 4;
    for (int i = 0; i < int(view.rows.size()); ++i) {
        int row = view.row - TrackerView::kRowsAround + i;
        if (row < 0 || row > 63) continue;
        uint32_t at = uint32_t(view.pattern) * rowBytes * 64 + uint32_t(row) * rowBytes;
        if (at + rowBytes > m.patternStoreBytes) continue;
        TrackerView::Row cells{};
        for (int c = 0; c < view.channels; ++c) {
            const uint8_t* cell = m.patterns + at + uint32_t(c) * 4;
            // The sample number is split over two bytes: 11 AC 2C 40 is sample 0x12, period 0x1AC
            // (428), effect 0xC, parameter 0x40.
            cells[size_t(c)] = TrackerCell{uint8_t((cell[0] & 0xF0) | (cell[2] >> 4)),
                                           uint16_t((cell[0] & 0x0F) << 8 | cell[1]), uint8_t(cell[2] & 0x0F), cell[3]};
        }
        view.rows[size_t(i)] = cells;
    }
    if (card)
        for (int c = 0; c < view.channels; ++c) view.level[size_t(c)] = voiceLevel(*card, unsigned(c));
    return view;
}

}  // namespace host
