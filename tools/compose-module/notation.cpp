/*
 * Turns text tokens into pattern cells. write splits each token at the comma, looks its note up in
 * the period table through period and transpose, and parses the effect's hex digits. It changes
 * only the fields a token names, so a later call can add an effect to a note already in place.
 * breakAfter goes last, since it takes an effect column that the earlier writes left free.
 */
#include "tools/compose-module/notation.h"

#include <sstream>
#include <stdexcept>

namespace composer {

namespace {

// ProTracker's periods at finetune 0, C-1 to B-3.
const uint16_t kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                               428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                               214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Index into kPeriods, twelve to an octave: "A-2" gives (2 - 1) * 12 + 9 = 21, which is period
// 254.
int noteIndex(const std::string& n) {
    static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (n.size() != 3 || n[2] < '1' || n[2] > '3') throw std::invalid_argument("not a note: " + n);
    for (int i = 0; i < 12; ++i)
        if (n.compare(0, 2, names[i]) == 0) return (n[2] - '1') * 12 + i;
    throw std::invalid_argument("not a note: " + n);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument(std::string("not a hex digit: ") + c);
}

}  // namespace

uint16_t period(const std::string& note) { return kPeriods[noteIndex(note)]; }

// Finds the period by exact match in the table, so 0 or a finetuned value throws.
uint16_t transpose(uint16_t p, int semitones) {
    for (int i = 0; i < 36; ++i)
        if (kPeriods[i] == p) {
            int j = i + semitones;
            if (j < 0 || j > 35) throw std::invalid_argument("a transposed note leaves C-1..B-3");
            return kPeriods[j];
        }
    throw std::invalid_argument("not a note period: " + std::to_string(p));
}

int write(Pattern& p, int ch, int row, uint8_t instrument, const std::string& tokens, int semitones) {
    std::istringstream in(tokens);
    std::string t;
    while (in >> t) {
        if (row >= kRows) throw std::invalid_argument("tokens run past the pattern's end: " + tokens);
        Cell& c = p.rows[row][ch];
        std::string note = t, effect;
        if (size_t comma = t.find(','); comma != std::string::npos) {
            note = t.substr(0, comma);
            effect = t.substr(comma + 1);
        }
        // For ",A10" the note part is empty, and the cell keeps its period and sample.
        if (note != "." && !note.empty()) {
            uint8_t sample = instrument;
            if (size_t slash = note.find('/'); slash != std::string::npos) {
                sample = uint8_t(std::stoi(note.substr(slash + 1)));
                note = note.substr(0, slash);
            }
            c.period = semitones ? transpose(period(note), semitones) : period(note);
            c.sample = sample;
        }
        if (!effect.empty()) {
            // The digits must be upper case: "C20" gives effect 12 and param 32.
            if (effect.size() != 3) throw std::invalid_argument("an effect is a command and two hex digits: " + t);
            c.effect = uint8_t(hexDigit(effect[0]));
            c.param = uint8_t(hexDigit(effect[1]) * 16 + hexDigit(effect[2]));
        }
        ++row;
    }
    return row;
}

// Takes the lowest channel whose effect and param are both 0. An arpeggio such as 037 has effect 0
// but a nonzero param, so it counts as occupied. The param stays 0, which makes the next pattern
// start at its first row.
void breakAfter(Pattern& p, int row) {
    for (int ch = 0; ch < kChannels; ++ch) {
        Cell& c = p.rows[row][ch];
        if (c.effect == 0 && c.param == 0) {
            c.effect = 0xD;
            return;
        }
    }
    throw std::invalid_argument("no free effect column for the pattern break at row " + std::to_string(row));
}

}  // namespace composer
