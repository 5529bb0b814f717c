// The fixed tables of the player: the finetuned period of every note, the note
// of every period, the vibrato wave and the voices' pan positions. All of them
// are complete before the timer interrupt is installed.
#pragma once

#include <array>
#include <cstdint>

namespace kestel {

inline constexpr int kNotes = 36;
inline constexpr uint16_t kHighestNotePeriod = 856;  // the largest period noteTable covers

// Row f serves finetune f for 0..7 and f - 16 for 8..15; each row runs from C of
// octave 1 (the highest period) to B of octave 3 (the lowest).
extern const std::array<std::array<uint16_t, kNotes>, 16> periodTable;

// The note index 0..35 of every period 0..856 at finetune 0: the largest n whose
// period is at least p, so an odd period snaps to the lower pitch.
extern const std::array<uint8_t, kHighestNotePeriod + 1> noteTable;

// The note index 0..35 of every period 0..907 in each finetune row: the largest
// n whose period in that row is at least p. Row 0 is noteTable.
extern const std::array<std::array<uint8_t, 908>, 16> fineNoteTable;

// Half a sine wave, 255 at its top.
extern const std::array<uint8_t, 32> vibratoTable;

// Pan register values of voices 0.. for 4, 6 and 8 channels.
extern const std::array<uint8_t, 4> panTable4;
extern const std::array<uint8_t, 6> panTable6;
extern const std::array<uint8_t, 8> panTable8;

// The note of a period, with a period above the table taken as the lowest note.
inline uint8_t noteOf(uint16_t period) { return period > kHighestNotePeriod ? 0 : noteTable[period]; }
// The same in a finetune row's own notes.
inline uint8_t noteIn(uint16_t finetuneRow, uint16_t period) {
    return period >= fineNoteTable[0].size() ? 0 : fineNoteTable[finetuneRow & 15][period];
}

}  // namespace kestel
