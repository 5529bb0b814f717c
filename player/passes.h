// The passes of the player inside the timer interrupt, and the small helpers
// they share. The clock calls the row pass or the tick pass on a tick, and the
// two card passes on the fourth and fifth interrupts after it.
#pragma once

#include <cstdint>

#include "player/player.h"

namespace kestel {

// Values of the voice-control and ramp-control registers.
inline constexpr uint8_t kStopVoice = 3;  // stops a voice, or a ramp
inline constexpr uint8_t kRampUp = 0x00;
inline constexpr uint8_t kRampDown = 0x40;

// Row time: one cell per channel from the pattern store at rowCursor.
void playRow(Presentation& p);
// Every other tick (and every tick of a pattern delay).
void playTick(Presentation& p);
// The row-time part of a cell's effect command, once the cell is decoded.
void rowEffect(Presentation& p, ChannelState& c);

// The card passes.
void rampDownVoices(Presentation& p);
void updateVoices(Presentation& p);

// Sequencing.
void advanceOrder(Presentation& p);
// Fxx with xx of 32 or more: the tick rate becomes floor(2 * xx / 5) per second.
void setTempo(Presentation& p, uint8_t tempo);
// The phase step of T ticks per second at 1000 interrupts per second.
uint32_t tickStepFor(uint16_t ticksPerSecond);

// The channel's frequency becomes the card's value of `period` (0 below 108);
// the period itself stays. The next card update carries it to the voice.
void setFrequencyFromPeriod(Presentation& p, ChannelState& c, uint16_t period);
// The period limits of the channel's finetune row.
uint16_t highestPeriod(const ChannelState& c);
uint16_t lowestPeriod(const ChannelState& c);

}  // namespace kestel
