// A compact way of writing pattern channels, one token per row, much as a
// tracker shows them:
//   .            nothing
//   A-2  C#3     a note (C-1 .. B-3) with the channel's instrument
//   A-2/9        a note with instrument 9
//   A-2,C20      a note with an effect (command and two hex digits)
//   ,A10         an effect alone
#pragma once

#include <string>

#include "tools/compose-module/module.h"

namespace composer {

// The period of a note named like "A-2" or "C#3"; throws on anything else.
uint16_t period(const std::string& note);
// The note `semitones` above (or below) the given period, within C-1..B-3.
uint16_t transpose(uint16_t period, int semitones);

// Writes the tokens into channel `ch` from `row` on; returns the row after
// the last token. Throws std::invalid_argument on a malformed token or when
// the tokens run past the pattern's end.
int write(Pattern& p, int ch, int row, uint8_t instrument, const std::string& tokens, int semitones = 0);

// Ends the pattern after `row` with a pattern break in a free effect column.
void breakAfter(Pattern& p, int row);

}  // namespace composer
