/*
 * Holds the player's constant lookup tables and derives the period-to-note ones from the period
 * rows while compiling. periodTable and its separate first row, kRow0, are the sources: notesOf
 * turns a row into an array indexed by period, once for noteTable and sixteen times for
 * fineNoteTable. A static_assert on the order of the periods guards both. The definitions must
 * stay below what they are computed from, and the header's extern declarations are what give these
 * const arrays external linkage.
 */
#include "player/tables.h"

#include <cstddef>

namespace kestel {

// constexpr, so that the note tables below are built by the compiler.
constexpr std::array<std::array<uint16_t, kNotes>, 16> periodTable = {{
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
}};

namespace {
// The same numbers as periodTable's row 0. noteTable is built from this copy and fineNoteTable[0]
// from the other, so an edit to one belongs in both.
constexpr std::array<uint16_t, kNotes> kRow0 = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Equal neighbours pass; notesOf then gives the shared period to the later note, since the earlier
// one's range comes out empty.
constexpr bool falls(const std::array<uint16_t, kNotes>& row) {
    for (int i = 1; i < kNotes; ++i)
        if (row[size_t(i)] > row[size_t(i - 1)]) return false;
    return true;
}

// For each period p, the last note whose period is p or more (0 when none).
// The rows fall, so each note owns the periods from its own down to just
// above the next one's: one walk along the row, where a search for every
// period would take more steps than some compilers allow a constant.
template <size_t N>
constexpr std::array<uint8_t, N> notesOf(const std::array<uint16_t, kNotes>& row) {
    // The zero fill matters: periods above the row's first entry are never written and so read as
    // note 0. In row 0 of the 908-entry table these are 857 to 907.
    std::array<uint8_t, N> table{};
    for (int i = 0; i < kNotes; ++i) {
        // Keeps the walk inside the table should a row begin at N or higher.
        int high = row[size_t(i)] < int(N) ? row[size_t(i)] : int(N) - 1;
        // The last note has no successor, so -1 lets its range reach down to period 0. Signed int
        // is needed for that.
        int low = i + 1 < kNotes ? row[size_t(i + 1)] : -1;
        // With kRow0, note 0 fills 809 to 856, note 1 fills 763 to 808, and note 35 fills 0 to
        // 113. As the row falls, these ranges never overlap.
        for (int p = low + 1; p <= high; ++p) table[size_t(p)] = uint8_t(i);
    }
    return table;
}

constexpr bool allFall() {
    if (!falls(kRow0)) return false;
    for (const auto& row : periodTable)
        if (!falls(row)) return false;
    return true;
}
static_assert(allFall(), "the note tables are built on periods that fall along each row");

// 908 entries because the highest period of any row is 907, at the start of row 8. Rows differ for
// the same period: 856 is note 0 in row 0 but note 1 in row 8.
constexpr std::array<std::array<uint8_t, 908>, 16> buildFineNoteTable() {
    std::array<std::array<uint8_t, 908>, 16> table{};
    for (size_t f = 0; f < 16; ++f) table[f] = notesOf<908>(periodTable[f]);
    return table;
}

}  // namespace

// Built by the compiler, not by every run at its start.
constexpr std::array<uint8_t, kHighestNotePeriod + 1> noteTable = notesOf<kHighestNotePeriod + 1>(kRow0);
constexpr std::array<std::array<uint8_t, 908>, 16> fineNoteTable = buildFineNoteTable();

// Entry i is 255 * sin(pi * i / 32), rounded: entry 8 gives 180 and entry 16 the peak. The values
// are magnitudes without a sign.
const std::array<uint8_t, 32> vibratoTable = {0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212,
                                              225, 236, 244, 250, 254, 255, 254, 250, 244, 236, 225,
                                              212, 197, 180, 162, 142, 120, 98,  74,  50,  25};

// Each pan table uses just the two ends of the range, 0 for left and 15 for right, with as many
// voices on one side as on the other.
const std::array<uint8_t, 4> panTable4 = {0, 15, 15, 0};
const std::array<uint8_t, 6> panTable6 = {0, 0, 15, 15, 15, 0};
const std::array<uint8_t, 8> panTable8 = {0, 15, 0, 15, 0, 15, 0, 15};

}  // namespace kestel
