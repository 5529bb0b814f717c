// The sound card driver: the probe, byte access to the card's memory, the
// card's initialisation and the tables and register forms through which the
// player drives it.
//
// Every card access is select-then-data: the voice number to base + 0x102,
// the register number to base + 0x103, then one 16-bit access at
// base + 0x104 or one 8-bit access at base + 0x105.
#pragma once

#include <array>
#include <cstdint>

namespace kestel {

struct Presentation;

struct GusDriver {
    // The card's frequency value for every Amiga period 0..908, built by
    // initCard; periods below 108 give 0. Never index it above 908.
    std::array<uint16_t, 909> frequencyTable{};
};

// The card's 64 volume words in rising loudness: a 4-bit exponent in bits
// 15-12 and an 8-bit mantissa in bits 11-4. Entry 0 is the quietest level the
// program plays, not silence.
inline constexpr std::array<uint16_t, 64> volumeTable = {
    0xA650, 0xA8D0, 0xB1A0, 0xB6A0, 0xBBA0, 0xC010, 0xC280, 0xC4A0,
    0xC700, 0xC930, 0xCB50, 0xCD90, 0xCFB0, 0xD0D0, 0xD1E0, 0xD300,
    0xD3F0, 0xD500, 0xD610, 0xD6F0, 0xD7E0, 0xD8E0, 0xD9E0, 0xDAF0,
    0xDBC0, 0xDCE0, 0xDDC0, 0xDEB0, 0xDFA0, 0xE040, 0xE0C0, 0xE150,
    0xE1A0, 0xE230, 0xE2C0, 0xE320, 0xE380, 0xE410, 0xE480, 0xE4E0,
    0xE550, 0xE5C0, 0xE630, 0xE6A0, 0xE720, 0xE790, 0xE810, 0xE890,
    0xE900, 0xE990, 0xE9D0, 0xEA50, 0xEAD0, 0xEB20, 0xEBB0, 0xEBF0,
    0xEC80, 0xECD0, 0xED60, 0xEDB0, 0xEE40, 0xEE90, 0xEF30, 0xEF80,
};

// Register numbers (written at base + 0x103).
namespace gusreg {
// Voice registers; the voice is chosen first with selectVoice.
inline constexpr uint8_t kVoiceControl = 0x00;  // 8 bit: 3 stop, 0 play once, 8 loop
inline constexpr uint8_t kFrequency = 0x01;     // 16 bit: a frequencyTable entry
inline constexpr uint8_t kLoopStart = 0x02;     // address pair 0x02/0x03
inline constexpr uint8_t kEnd = 0x04;           // address pair 0x04/0x05
inline constexpr uint8_t kRampRate = 0x06;      // 8 bit
inline constexpr uint8_t kRampStart = 0x07;     // 8 bit: the high byte of the lower volume word
inline constexpr uint8_t kRampEnd = 0x08;       // 8 bit: the high byte of the higher volume word
inline constexpr uint8_t kVolume = 0x09;        // 16 bit: a volumeTable entry
inline constexpr uint8_t kPosition = 0x0A;      // address pair 0x0A/0x0B
inline constexpr uint8_t kPan = 0x0C;           // 8 bit: 0 left .. 15 right
inline constexpr uint8_t kRampControl = 0x0D;   // 8 bit: 3 stop, 0x00 ramp up once, 0x40 down once
inline constexpr uint8_t kPositionHighRead = 0x8A;
inline constexpr uint8_t kPositionLowRead = 0x8B;
// Global registers.
inline constexpr uint8_t kActiveVoices = 0x0E;
inline constexpr uint8_t kDmaControl = 0x41;
inline constexpr uint8_t kDramAddressLow = 0x43;
inline constexpr uint8_t kDramAddressHigh = 0x44;
inline constexpr uint8_t kTimerControl = 0x45;
inline constexpr uint8_t kSamplingControl = 0x49;
inline constexpr uint8_t kReset = 0x4C;
inline constexpr uint8_t kIrqSource = 0x8F;
}  // namespace gusreg

// ----- Probe and on-board memory (at GusBasePort, p.startup.gusBasePort).
void busDelay(Presentation& p);  // seven reads of port 0x300
uint8_t peekCardByte(Presentation& p, uint16_t low, uint8_t high);
void pokeCardByte(Presentation& p, uint16_t low, uint8_t high, uint8_t value);
bool testPort(Presentation& p);  // true: a card answered at GusBasePort
// Tries 0x210..0x260 and raises the status line's port digit for every port
// that fails. true: found, its port in GusBasePort; false: GusBasePort is 0x270.
bool findCard(Presentation& p);

// ----- Initialisation (at the driver port, p.player.port).
// Builds frequencyTable, resets the card and leaves it running with 20
// active voices, all stopped, voices 0-19 at ramp rate 0x3F and volumeTable[0].
void initCard(Presentation& p);
void resetSongState(Presentation& p);  // speed 6, tickCounter 1, patternRow 64, songPosition 0
// The pause a card is given after stopping, positioning or starting a voice:
// six reads of the base port.
void settleDelay(Presentation& p);

// ----- Voice registers, for the player (at the driver port, p.player.port).
// Picks the voice that the following register writes address.
void selectVoice(Presentation& p, uint8_t voice);
// An 8-bit register: its number, then the byte at base + 0x105.
void writeVoiceByte(Presentation& p, uint8_t reg, uint8_t value);
// A 16-bit register: its number, then one 16-bit write at base + 0x104. The
// ramp bounds (0x07, 0x08) may be written this way too: the high byte counts.
void writeVoiceWord(Presentation& p, uint8_t reg, uint16_t value);
// An on-board byte address into an address pair (gusreg::kLoopStart, kEnd or
// kPosition): bits 19-7 to the first register, bits 6-0 shifted left by 9 to
// the second, with a fraction of 0.
void writeVoiceAddress(Presentation& p, uint8_t firstReg, uint32_t address);
// The low 16 bits of the byte address the selected voice plays (0x8A, 0x8B).
uint16_t readVoicePosition(Presentation& p);

}  // namespace kestel
