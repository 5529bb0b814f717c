// The tune, in A minor at 125 BPM, four rows to a beat. Its order list
// follows the presentation:
//   0-1  introduction while the title is wiped in (5.8 s: the wipe takes 4.6)
//   2-3  under the title's fade, the dark pause and the rising kestrel
//        (5.8 s, longer than the 3.6 s the scenes need, so the flash never
//        waits a whole loop)
//   4    the first full part, starting with the white flash
//   5-   the song proper, which the player loops from entry 5 on, so the
//        cues above come only once.
#include "tools/compose-module/song.h"

#include <map>
#include <stdexcept>
#include <string>

#include "tools/compose-module/notation.h"
#include "tools/compose-module/synth.h"

namespace composer {

namespace {

enum Channel { kDrums = 0, kBassLine = 1, kChords = 2, kMelody = 3 };

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s + " ";
    return out;
}

// One character a row: K kick, b kick without its click (sample offset), X
// kick and crash, S snare, s g soft snares, f a flam (delayed snare), r R q
// snare rolls of two, three and six strokes (retrigger), h closed hat, i a
// soft one, o open hat, O an open hat choked (a fast fade), C crash, c a splash
// (the crash from mid-decay), t m l toms high to low.
void drums(Pattern& p, int row, const std::string& steps) {
    static const std::map<char, std::string> kit = {
        {'.', "."},          {'K', "C-3/1"},      {'b', "C-3/1,904"},  {'X', "C-3/6"},      {'S', "C-3/2"},
        {'s', "C-3/2,C14"},  {'g', "C-3/2,C24"},  {'f', "C-3/2,ED2"},  {'r', "C-3/2,E93"},  {'R', "C-3/2,E92"},
        {'q', "C-3/2,E91"},  {'h', "C-3/3"},      {'i', "C-3/3,C10"},  {'o', "C-3/4"},      {'O', "C-3/4,A0C"},
        {'C', "C-3/5"},      {'c', "C-3/5,920"},  {'t', "E-3/7"},      {'m', "B-2/7"},      {'l', "F#2/7"},
    };
    std::string tokens;
    for (char c : steps) {
        if (c == ' ') continue;
        auto it = kit.find(c);
        if (it == kit.end()) throw std::invalid_argument(std::string("no drum for ") + c);
        tokens += it->second + " ";
    }
    write(p, kDrums, row, 0, tokens);
}

struct Chord {
    const char* padRoot;   // the chord sample's note
    bool major;
    const char* bassRoot;  // the bass's low root
};

const std::map<std::string, Chord> kChordBook = {
    {"Am", {"A-2", false, "A-2"}}, {"F", {"F-2", true, "F-2"}},  {"C", {"C-3", true, "C-2"}},
    {"G", {"G-2", true, "G-2"}},   {"E", {"E-2", true, "E-2"}},  {"Dm", {"D-3", false, "D-2"}},
    {"Em", {"E-2", false, "E-2"}}, {"A", {"A-2", true, "A-2"}},
};

const Chord& chordNamed(const std::string& name) {
    auto it = kChordBook.find(name);
    if (it == kChordBook.end()) throw std::invalid_argument("no chord " + name);
    return it->second;
}

// The chord on the chords channel; `effect` rides on its row (a volume, say)
// and `after` fills the following rows (a swell, a fade).
void chord(Pattern& p, int row, const std::string& name, int semis, const std::string& effect = "",
           const std::string& after = "") {
    const Chord& c = chordNamed(name);
    std::string t = std::string(c.padRoot) + "/" + std::to_string(c.major ? kPadMajor : kPadMinor);
    if (!effect.empty()) t += "," + effect;
    write(p, kChords, row, 0, t + " " + after, semis);
}

// One bar of bass on a chord, a character a row: R the low root, r the same
// played short, O the octave, o the octave played short, 5 the fifth, 7 the
// flat seventh (both short), - silence, . nothing new. A short note fades
// within its row by a volume slide: on this card a note cut would freeze the
// voice on whatever sample value it had reached, a click and a held offset.
void bass(Pattern& p, int row, const std::string& name, const std::string& steps, int semis) {
    uint16_t low = period(chordNamed(name).bassRoot);
    std::string tokens;
    for (char c : steps) {
        if (c == ' ') continue;
        auto note = [&](int up) {
            uint16_t pr = transpose(low, up);
            static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
            for (int o = 1; o <= 3; ++o)
                for (int i = 0; i < 12; ++i)
                    if (period(std::string(names[i]) + char('0' + o)) == pr) return std::string(names[i]) + char('0' + o);
            throw std::invalid_argument("bass note out of range");
        };
        switch (c) {
            case 'R': tokens += note(0) + " "; break;
            case 'r': tokens += note(0) + ",A08 "; break;
            case 'O': tokens += note(12) + " "; break;
            case 'o': tokens += note(12) + ",A08 "; break;
            case '5': tokens += note(7) + ",A06 "; break;
            case '7': tokens += note(10) + ",A06 "; break;
            case '-': tokens += ",C00 "; break;
            case '.': tokens += ". "; break;
            default: throw std::invalid_argument(std::string("no bass step ") + c);
        }
    }
    write(p, kBassLine, row, kBass, tokens, semis);
}

void melody(Pattern& p, int row, const std::string& tokens, int semis, uint8_t instrument = kLead) {
    write(p, kMelody, row, instrument, tokens, semis);
}

// Adds an effect to a row of a channel that has none yet.
void addEffect(Pattern& p, int row, int ch, const std::string& effect) {
    Cell& c = p.rows[row][ch];
    if (c.effect || c.param) throw std::invalid_argument("row " + std::to_string(row) + " already has an effect");
    write(p, ch, row, 0, "," + effect);
}

// --- the patterns ----------------------------------------------------------

// Entry 0: the chord rises out of silence, a bell answers.
Pattern introA() {
    Pattern p;
    chord(p, 0, "Am", 0, "C04", repeat(",A10", 7));
    melody(p, 0,
           "A-2 . . . E-3 . . . D-3 . . . C-3 . . . "
           "B-2 . . . C-3 . D-3 . E-2 . ,442 ,400 ,400 ,400 ,400 ,400",
           0, kBell);
    write(p, kBassLine, 16, kBass, "A-2,C08 " + repeat(",A10", 4));
    drums(p, 24, "i.i.i.ii");
    breakAfter(p, 31);
    return p;
}

// Entry 1: a bar that leans forward: the bass climbs, the snare gathers.
Pattern introB() {
    Pattern p;
    chord(p, 0, "F", 0, "C28");
    chord(p, 8, "G", 0, "C30");
    melody(p, 0, "E-3,C24 . . . ,444 ,400 ,400 ,400 A-3,308 ,300 ,300 ,300 ,446 ,400 ,400 ,400", 0);
    write(p, kBassLine, 0, kBass, "F-2,C20 . . . . . . . G-2,C28 . . . ,102 ,102 ,102 ,102");
    drums(p, 0, "b.......sgsgRRRq");
    breakAfter(p, 15);
    return p;
}

// Entry 2: a low pulse and a glittering arpeggio while the title fades and
// the bird rises.
Pattern rise() {
    Pattern p;
    drums(p, 0, "K...i...K...i...K...i...K.i.i.ii");
    bass(p, 0, "Am", "r.r.r.r.r.r.o.r.", 0);
    bass(p, 16, "F", "r.r.r.r.r.r.o.r.", 0);
    write(p, kChords, 0, kChip, "A-2,037 " + repeat(",037", 7) + "A-2,037 " + repeat(",037", 7));
    write(p, kChords, 16, kChip, "F-2,047 " + repeat(",047", 7) + "F-2,047 " + repeat(",047", 7));
    melody(p, 16, "E-3,C18 " + repeat(",A10", 7) + ",443 ,400 ,400 ,400 ,400 ,400 ,400 ,400", 0);
    breakAfter(p, 31);
    return p;
}

// Entry 3: the build: the snare doubles and rolls, the bass slides up.
Pattern build() {
    Pattern p;
    drums(p, 0, "S.s.S.s.SsSsRRqq");
    write(p, kBassLine, 0, kBass, "G-2,A08 . G-2,A08 . G-2,A08 . G-2,A08 G-2,A08 G-2,A08 G-2,A08 G-2,A08 G-2 ,103 ,103 ,103");
    chord(p, 0, "G", 0, "C20", repeat(",A10", 8));
    melody(p, 8, "D-3 . . . G-3,306 ,300 ,300 ,300", 0);
    breakAfter(p, 15);
    return p;
}

// The main theme: Am F C G. `busy` doubles the hats for the later choruses.
Pattern themeA(int semis, bool busy) {
    Pattern p;
    const std::string hats = busy ? "XhhhShhhKhKhShho" : "X.h.S.h.K.KhS.ho";
    drums(p, 0, hats);
    drums(p, 16, busy ? "KhhhShhhKhKhShhO" : "K.h.S.h.K.KhS.hO");
    drums(p, 32, busy ? "KhhhShhhKhKhShhh" : "K.h.S.h.K.K.S.hh");
    drums(p, 48, busy ? "KhhhShhfKhKhSsRq" : "K.h.S.h.K.KhSsRq");
    bass(p, 0, "Am", "r.r.o.r.r.r.o.rO", semis);
    bass(p, 16, "F", "r.r.o.r.r.r.o.5.", semis);
    bass(p, 32, "C", "r.r.o.r.r.r.o.rO", semis);
    bass(p, 48, "G", "r.r.o.r.r.7.o.5.", semis);
    chord(p, 0, "Am", semis);
    chord(p, 16, "F", semis);
    chord(p, 32, "C", semis);
    chord(p, 48, "G", semis);
    melody(p, 0,
           "E-3 . . . ,443 ,400 D-3 . C-3 . . . B-2 . C-3 . "
           "A-2 . . ,444 ,400 ,400 ,400 ,400 G-2 . A-2 . C-3 . ,A02 ,A02 "
           "G-2 . . . . . E-2 . G-2 . . . C-3 . D-3 . "
           "B-2 . . . ,444 ,400 ,400 ,400 D-3,305 ,300 ,300 ,300 ,446 ,400 ,400 ,400",
           semis);
    return p;
}

// The second theme: Dm Am F E, the E major pulling back home. `variant`
// changes the second and fourth bars of the tune.
Pattern themeB(int semis, bool variant, bool busy) {
    Pattern p;
    drums(p, 0, busy ? "XhhhShhhKhKhShho" : "X.h.S.h.K.KhS.h.");
    drums(p, 16, busy ? "KhhhShhgKhKhShhO" : "K.h.S.h.K.KhS.hO");
    drums(p, 32, busy ? "KhhhShhhKhKhShhh" : "K.h.S.h.K.K.S.h.");
    drums(p, 48, busy ? "KhShKhShKhSSRRqq" : "K.h.S.h.K.KhStml");
    bass(p, 0, "Dm", "r.r.o.r.r.r.o.rO", semis);
    bass(p, 16, "Am", "r.r.o.r.r.r.o.5.", semis);
    bass(p, 32, "F", "r.r.o.r.r.r.o.rO", semis);
    bass(p, 48, "E", "r.r.o.r.r.7.o.5.", semis);
    chord(p, 0, "Dm", semis);
    chord(p, 16, "Am", semis);
    chord(p, 32, "F", semis);
    chord(p, 48, "E", semis);
    std::string bar2 = variant ? "E-3 . D-3 E-3 C-3 . . . A-2 . C-3 . E-3 . A-3 . " : "E-3 . . . C-3 . . . A-2 . . . E-3 . . . ";
    std::string bar4 = variant ? "G#3 . ,446 ,400 ,400 ,400 E-3,304 ,300 ,300 ,300 ,400 ,400 G#3 . B-2 . "
                               : "G#3 . ,446 ,400 ,400 ,400 ,400 ,400 E-3 . . . B-2 . ,202 ,202";
    melody(p, 0,
           "F-3 . . . E-3 . D-3 . A-2 . ,443 ,400 ,400 ,400 D-3 . " + bar2 +
               "F-3 . . . . . G-3 . A-3 . . . G-3 . F-3 . " + bar4,
           semis);
    // This is where the player comes back to after the song's end: the
    // tempo and speed are set afresh, whatever the end left them at.
    addEffect(p, 0, kDrums, "F06");
    addEffect(p, 0, kChords, "F7D");
    return p;
}

// A shuffle: rows alternate 7 and 5 ticks, which keeps the pattern's length
// but swings every pair of sixteenths. Chip arpeggios carry the chords.
Pattern groove() {
    Pattern p;
    drums(p, 0, "KhiKShihKhKhShoi");
    drums(p, 16, "KhiKShihKhKhSgoi");
    drums(p, 32, "KhiKShihKhKhShoi");
    drums(p, 48, "KhiKShihKhSgSSRq");
    bass(p, 0, "Am", "R.rO.r5.R.ro7.O.", 0);
    bass(p, 16, "Am", "R.rO.r5.R.ro7.5.", 0);
    bass(p, 32, "G", "R.rO.r5.R.ro7.O.", 0);
    bass(p, 48, "F", "R.rO.r5.R.ro7.5.", 0);
    const std::string minor = "A-2,037 " + repeat(",037", 7), major = ",047 ";
    write(p, kChords, 0, kChip, minor + minor + minor + minor);
    write(p, kChords, 32, kChip, "G-2,047 " + repeat(",047", 7) + "G-2,047 " + repeat(",047", 7));
    write(p, kChords, 48, kChip, "F-2,047 " + repeat(",047", 7) + "F-2,047 " + repeat(",047", 7));
    melody(p, 0,
           "A-3 . . . . . E-3 . . . . . . . . . "
           "C-3 . . . D-3 . . . E-3 . . . . . . . "
           "D-3 . . . . . B-2 . . . . . . . . . "
           "C-3 . . . A-2 . . . C-3 . . . . . . . ",
           0, kBell);
    for (int row = 0; row < kRows; ++row) addEffect(p, row, kMelody, row % 2 ? "F05" : "F07");
    return p;
}

// The groove straightened out, the lead calling over held chords.
Pattern grooveCall() {
    Pattern p;
    drums(p, 0, "K.h.S.h.K.KhS.ho");
    drums(p, 16, "K.h.S.h.K.KhS.hO");
    drums(p, 32, "K.h.S.h.K.KhS.ho");
    drums(p, 48, "K.h.S.h.KhKhStml");
    bass(p, 0, "Am", "R.rO.r5.R.ro7.O.", 0);
    bass(p, 16, "Am", "R.rO.r5.R.ro7.5.", 0);
    bass(p, 32, "G", "R.rO.r5.R.ro7.O.", 0);
    bass(p, 48, "F", "R.rO.r5.R.ro7.5.", 0);
    chord(p, 0, "Am", 0, "F06");
    chord(p, 32, "G", 0);
    chord(p, 48, "F", 0);
    melody(p, 0,
           "A-3 . G-3 . E-3 . . . D-3 . E-3 . . . . . "
           "C-3 . D-3 . E-3 . G-3 . ,443 ,400 ,400 ,400 E-3 . D-3 . "
           "D-3 . . . B-2 . D-3 . G-3 . . . F#3 . D-3 . "
           "C-3 . . . A-2 . C-3 . F-3,303 ,300 ,501 ,501 ,446 ,400 ,A02 ,A02",
           0);
    return p;
}

// A bridge on F G Em Am at half time, the tune fading on vibrato.
Pattern bridge() {
    Pattern p;
    for (int bar = 0; bar < 4; ++bar) drums(p, bar * 16, bar == 3 ? "K.i.S.i.K.K.S.ss" : "K.i.S.i.K.K.S.i.");
    bass(p, 0, "F", "R.......O...5...", 0);
    bass(p, 16, "G", "R.......O...5...", 0);
    bass(p, 32, "Em", "R.......O...5...", 0);
    bass(p, 48, "Am", "R.......O...5.O.", 0);
    chord(p, 0, "F", 0);
    chord(p, 16, "G", 0);
    chord(p, 32, "Em", 0);
    chord(p, 48, "Am", 0);
    melody(p, 0,
           "C-3 . . . A-2 . C-3 . F-3 . . . E-3 . C-3 . "
           "D-3 . . . B-2 . D-3 . G-3 . . . A-3 . G-3 . "
           "E-3 . . . . . ,443 ,400 G-3 . F#3 . E-3 . D-3 . "
           "E-3 . . . ,446 ,400 ,400 ,400 " + repeat(",601", 8),
           0);
    return p;
}

// The breakdown: no drums but a heartbeat, chords swelling, the bell alone.
Pattern breakdown() {
    Pattern p;
    for (int bar = 0; bar < 4; ++bar) drums(p, bar * 16, "b.......b.......");
    chord(p, 0, "F", 0, "C10", repeat(",A10", 5));
    chord(p, 16, "G", 0, "C10", repeat(",A10", 5));
    chord(p, 32, "Am", 0, "C10", repeat(",A10", 5));
    write(p, kChords, 48, 0, repeat(",A01", 15) + ",EC1");
    write(p, kBassLine, 0, kBass, "F-2,C30 . . . . . . . . . . . . . . . G-2,C30 . . . . . . . . . . . . . . . "
                                  "A-2,C30 . . . . . . . . . . . . . . . " + repeat(",A01", 15) + ",EC1");
    melody(p, 0,
           "C-3 . . . A-2 . . . F-2 . . . G-2 . A-2 . "
           "B-2 . . . G-2 . . . D-3 . . . B-2 . . . "
           "C-3 . . . E-3 . . . A-3 . . . E-3 . . . "
           "A-2 . . . . . . . . . . . . . . . ",
           0, kBell);
    return p;
}

// The breakdown's second half: the lead comes back softly over Dm Am F E,
// hats ticking, a chip arpeggio underneath.
Pattern breakdownLead() {
    Pattern p;
    for (int bar = 0; bar < 4; ++bar) drums(p, bar * 16, bar == 3 ? "b.i.i.i.b.i.gsgs" : "b.i.i.i.b.i.i.i.");
    chord(p, 0, "Dm", 0, "C28");
    chord(p, 16, "Am", 0, "C28");
    chord(p, 32, "F", 0, "C28");
    chord(p, 48, "E", 0, "C28");
    bass(p, 0, "Dm", "R.......R.......", 0);
    bass(p, 16, "Am", "R.......R.......", 0);
    bass(p, 32, "F", "R.......R.......", 0);
    bass(p, 48, "E", "R.......R...O...", 0);
    melody(p, 0,
           "F-3,C28 . . . E-3,C28 . D-3,C28 . A-2,C28 . ,443 ,400 ,400 ,400 D-3,C28 . "
           "E-3,C28 . . . C-3,C28 . . . A-2,C28 . . . E-3,C28 . . . "
           "F-3,C30 . . . . . G-3,C30 . A-3,C30 . . . G-3,C30 . F-3,C30 . "
           "G#3,C34 . ,446 ,400 ,400 ,400 ,400 ,400 " + repeat(",610", 8),
           0);
    return p;
}

// The second build, a whole step up on F# so the choruses that follow come
// in B minor; it ends on a held silence (pattern delay) before the drop.
Pattern liftBuild() {
    Pattern p;
    const int up = 2;
    drums(p, 0, "S.s.S.s.S.s.SsSsSsSsRRRRqqqqqqq.");
    // Everything tonal fades out in one row and is then cut: the cut stops
    // the voices, which at the card's quietest level would still be heard.
    write(p, kBassLine, 0, kBass,
          repeat("E-2,A08 .", 8) + repeat("E-2,A08", 8) + "E-3 ,102 ,102 ,102 ,102 ,A0F ,EC1", up);
    chord(p, 0, "E", up, "C10", repeat(",A10", 11));
    write(p, kChords, 29, 0, ",A0F ,EC1");
    melody(p, 0,
           "E-2 . G#2 . B-2 . E-3 . G#2 . B-2 . E-3 . G#3 . "
           "B-2 . E-3 . G#3 . . . ,446 ,400 ,400 ,400 ,400 ,A0F ,EC1 .",
           up);
    addEffect(p, 31, kDrums, "EE3");
    breakAfter(p, 31);
    return p;
}

// A solo over the main chords, with trills, slides and a fall.
Pattern solo(int semis) {
    Pattern p;
    drums(p, 0, "XhhhShhhKhKhShho");
    drums(p, 16, "KhhhShhhKhKhShhO");
    drums(p, 32, "KhhhShhhKhKhShhh");
    drums(p, 48, "KhhhShhhKhKhtmll");
    bass(p, 0, "Am", "r.r.o.r.r.r.o.rO", semis);
    bass(p, 16, "F", "r.r.o.r.r.r.o.5.", semis);
    bass(p, 32, "C", "r.r.o.r.r.r.o.rO", semis);
    bass(p, 48, "G", "r.r.o.r.r.7.o.5.", semis);
    chord(p, 0, "Am", semis);
    chord(p, 16, "F", semis);
    chord(p, 32, "C", semis);
    chord(p, 48, "G", semis);
    melody(p, 0,
           "A-2 C-3 E-3 A-3 G-3 E-3 C-3 E-3 A-3,037 ,037 ,037 ,037 G-3 . E-3 . "
           "F-3 . . . ,446 ,400 ,400 ,400 E-3 . C-3 . A-2 . C-3 . "
           "G-3 . E-3 . C-3 . E-3 . G-3,047 ,047 ,047 ,047 A-3 . G-3 . "
           "D-3 . . . B-2 . D-3 . G-3 . . . ,202 ,202 ,202 ,202",
           semis);
    return p;
}

Pattern soloAnswer(int semis) {
    Pattern p;
    drums(p, 0, "XhhhShhhKhKhShho");
    drums(p, 16, "KhhhShhfKhKhShhO");
    drums(p, 32, "KhhhShhhKhKhShhh");
    drums(p, 48, "KhShKhShKhSSRRqq");
    bass(p, 0, "Am", "R.rO.r5.R.ro7.O.", semis);
    bass(p, 16, "F", "R.rO.r5.R.ro7.5.", semis);
    bass(p, 32, "C", "R.rO.r5.R.ro7.O.", semis);
    bass(p, 48, "G", "R.rO.r5.R.ro7.5.", semis);
    chord(p, 0, "Am", semis);
    chord(p, 16, "F", semis);
    chord(p, 32, "C", semis);
    chord(p, 48, "G", semis);
    melody(p, 0,
           "E-3 . E-3 . D-3 E-3 . G-3 . E-3 . D-3 C-3 . D-3 . "
           "A-2 . . . C-3 . . . F-3,304 ,300 ,300 ,300 ,444 ,400 ,400 ,400 "
           "E-3 . G-3 . A-3 . G-3 . E-3 . C-3 . D-3 . E-3 . "
           "D-3 . . . ,446 ,400 ,400 ,400 B-2 . D-3 . G-3,ED3 . A-3,ED3 . ",
           semis);
    return p;
}

// The way back: half time in A minor again, the opening motif on the lead,
// and an A major at the end that leads into the second theme's D minor.
Pattern outro() {
    Pattern p;
    drums(p, 0, "X.......S.......");
    drums(p, 16, "K.......S.......");
    drums(p, 32, "K.......S.......");
    drums(p, 48, "K.......S...Ssgs");
    bass(p, 0, "Am", "R.......O.......", 0);
    bass(p, 16, "F", "R.......O.......", 0);
    bass(p, 32, "G", "R.......O.......", 0);
    bass(p, 48, "A", "R.......O...5.7.", 0);
    chord(p, 0, "Am", 0, "F7D");
    chord(p, 16, "F", 0);
    chord(p, 32, "G", 0);
    chord(p, 48, "A", 0);
    melody(p, 0,
           "A-2 . . . E-3 . . . D-3 . . . C-3 . . . "
           "B-2 . . . C-3 . D-3 . E-2 . . . ,443 ,400 ,400 ,400 "
           "D-3 . . . B-2 . . . G-2 . . . B-2 . . . "
           "A-2 . . . ,446 ,400 ,400 ,400 C#3 . E-3 . G-3 . . . ",
           0);
    return p;
}

}  // namespace

Module composeSong() {
    Module m;
    m.title = "kestel2";
    m.samples = {makeKick(), makeSnare(), makeClosedHat(), makeOpenHat(), makeCrash(), makeKickCrash(), makeTom(),
                 makeBass(), makeLead(),  makePad(false), makePad(true),  makeChip(),  makeBell()};
    const int lift = 2;
    Pattern tempoUp = themeA(lift, true);
    // The lifted choruses go a little faster.
    addEffect(tempoUp, 0, kDrums, "F82");
    m.patterns = {
        introA(),                     // 0
        introB(),                     // 1
        rise(),                       // 2
        build(),                      // 3
        themeA(0, false),             // 4
        themeB(0, false, false),      // 5
        groove(),                     // 6
        grooveCall(),                 // 7
        themeB(0, true, true),        // 8
        bridge(),                     // 9
        breakdown(),                  // 10
        breakdownLead(),              // 11
        liftBuild(),                  // 12
        tempoUp,                      // 13
        themeB(lift, true, true),     // 14
        solo(lift),                   // 15
        soloAnswer(lift),             // 16
        themeA(lift, true),           // 17
        outro(),                      // 18
    };
    m.order = {0, 1, 2, 3, 4, 5, 6, 7, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    m.restart = 5;
    return m;
}

std::vector<uint8_t> composeModuleFile() { return encode(composeSong()); }

}  // namespace composer
