// The sound card driver: the probe, byte access to the card's memory, the
// card's initialisation and the tables through which the player drives it.
#pragma once

#include <array>
#include <cstdint>

namespace kestel {

struct Presentation;

struct GusDriver {
    std::array<uint16_t, 909> frequencyTable{};
};

// Probe and on-board memory.
void busDelay(Presentation& p);
uint8_t peekCardByte(Presentation& p, uint16_t low, uint8_t high);
void pokeCardByte(Presentation& p, uint16_t low, uint8_t high, uint8_t value);
bool testPort(Presentation& p);  // true: a card answered at GusBasePort
bool findCard(Presentation& p);  // true: found, its port in GusBasePort

// Initialisation.
void initCard(Presentation& p);
void resetSongState(Presentation& p);

}  // namespace kestel
