#include "gus/driver.h"

#include "startup/program.h"

namespace kestel {

namespace {

constexpr uint16_t kVoiceSelectPort = 0x102;
constexpr uint16_t kRegisterSelectPort = 0x103;
constexpr uint16_t kDataWordPort = 0x104;
constexpr uint16_t kDataBytePort = 0x105;
constexpr uint16_t kDramPort = 0x107;
constexpr uint16_t kIrqStatusPort = 0x006;
constexpr uint16_t kPausePort = 0x300;

constexpr uint16_t kFirstPort = 0x210;
constexpr uint16_t kPastLastPort = 0x270;

constexpr uint16_t kFirstPeriod = 108;
constexpr uint16_t kLastPeriod = 908;
// Twenty voices, with the two top bits set as the card's own tools write it.
constexpr uint8_t kTwentyVoices = 0xC0 | (20 - 1);
constexpr uint8_t kPlayedVoices = 20;

void writeByte(pc::Pc& pc, uint16_t base, uint8_t reg, uint8_t value) {
    pc.outb(uint16_t(base + kRegisterSelectPort), reg);
    pc.outb(uint16_t(base + kDataBytePort), value);
}

void writeWord(pc::Pc& pc, uint16_t base, uint8_t reg, uint16_t value) {
    pc.outb(uint16_t(base + kRegisterSelectPort), reg);
    pc.outw(uint16_t(base + kDataWordPort), value);
}

uint8_t readByte(pc::Pc& pc, uint16_t base, uint8_t reg) {
    pc.outb(uint16_t(base + kRegisterSelectPort), reg);
    return pc.inb(uint16_t(base + kDataBytePort));
}

uint16_t readWord(pc::Pc& pc, uint16_t base, uint8_t reg) {
    pc.outb(uint16_t(base + kRegisterSelectPort), reg);
    return pc.inw(uint16_t(base + kDataWordPort));
}

// The address is set afresh for every byte: nothing relies on the card
// advancing it.
void setDramAddress(pc::Pc& pc, uint16_t base, uint16_t low, uint8_t high) {
    writeWord(pc, base, gusreg::kDramAddressLow, low);
    writeByte(pc, base, gusreg::kDramAddressHigh, high);
}

// Reading these clears whatever interrupt conditions a previous user left.
void flushInterrupts(pc::Pc& pc, uint16_t base) {
    readByte(pc, base, gusreg::kDmaControl);
    readByte(pc, base, gusreg::kSamplingControl);
    readByte(pc, base, gusreg::kIrqSource);
}

void buildFrequencyTable(GusDriver& gus) {
    for (uint32_t period = kFirstPeriod; period <= kLastPeriod; ++period) {
        uint32_t q = 3579364u / period;
        uint32_t v = q * 100u;
        uint32_t f = v / 3030u;
        if (v % 3030u >= 1515u) ++f;
        gus.frequencyTable[period] = uint16_t(f);
    }
}

}  // namespace

// ---------------------------------------------------------------- probe

void busDelay(Presentation& p) {
    for (int i = 0; i < 7; ++i) p.pc.inb(kPausePort);
}

uint8_t peekCardByte(Presentation& p, uint16_t low, uint8_t high) {
    uint16_t base = p.startup.gusBasePort;
    setDramAddress(p.pc, base, low, high);
    return p.pc.inb(uint16_t(base + kDramPort));
}

void pokeCardByte(Presentation& p, uint16_t low, uint8_t high, uint8_t value) {
    uint16_t base = p.startup.gusBasePort;
    setDramAddress(p.pc, base, low, high);
    p.pc.outb(uint16_t(base + kDramPort), value);
}

bool testPort(Presentation& p) {
    uint16_t base = p.startup.gusBasePort;
    writeByte(p.pc, base, gusreg::kReset, 0);
    busDelay(p);
    busDelay(p);
    writeByte(p.pc, base, gusreg::kReset, 1);
    // The second byte, 64 KB up, changes what the memory bus holds, so an
    // empty port cannot pass by echoing the first; a card whose memory
    // repeats every 64 KB overwrites the first and fails too.
    pokeCardByte(p, 0x0000, 0x00, 0xAA);
    pokeCardByte(p, 0x0000, 0x01, 0x55);
    uint8_t back = peekCardByte(p, 0x0000, 0x00);
    pokeCardByte(p, 0x0000, 0x00, 0x00);
    writeByte(p.pc, base, gusreg::kReset, 0);
    return back == 0xAA;
}

bool findCard(Presentation& p) {
    p.startup.gusBasePort = kFirstPort;
    while (p.startup.gusBasePort < kPastLastPort) {
        if (testPort(p)) return true;
        p.startup.gusBasePort = uint16_t(p.startup.gusBasePort + 0x10);
        ++p.image[p.layout.portDigit];
    }
    return false;
}

// ---------------------------------------------------------------- initialisation

void settleDelay(Presentation& p) {
    for (int i = 0; i < 6; ++i) p.pc.inb(p.player.port);
}

void initCard(Presentation& p) {
    buildFrequencyTable(p.gus);

    pc::Pc& pc = p.pc;
    const uint16_t base = p.player.port;
    writeByte(pc, base, gusreg::kReset, 0);
    settleDelay(p);
    writeByte(pc, base, gusreg::kReset, 1);
    settleDelay(p);
    writeByte(pc, base, gusreg::kDmaControl, 0);
    writeByte(pc, base, gusreg::kTimerControl, 0);
    writeByte(pc, base, gusreg::kSamplingControl, 0);
    writeByte(pc, base, gusreg::kActiveVoices, kTwentyVoices);

    pc.inb(uint16_t(base + kIrqStatusPort));
    flushInterrupts(pc, base);
    // All 32 voices, also those the player never uses: a voice left running
    // by an earlier program would go on sounding.
    for (int voice = 31; voice >= 0; --voice) {
        pc.outb(uint16_t(base + kVoiceSelectPort), uint8_t(voice));
        writeByte(pc, base, gusreg::kVoiceControl, 3);
        writeByte(pc, base, gusreg::kRampControl, 3);
    }
    flushInterrupts(pc, base);
    // The card already runs, so this one write sets the DAC and interrupt enables.
    writeByte(pc, base, gusreg::kReset, 7);

    for (uint8_t voice = 0; voice < kPlayedVoices; ++voice) {
        pc.outb(uint16_t(base + kVoiceSelectPort), voice);
        writeByte(pc, base, gusreg::kRampRate, 0x3F);
        writeWord(pc, base, gusreg::kVolume, volumeTable[0]);
    }
}

void resetSongState(Presentation& p) {
    p.player.speed = songStart::kSpeed;
    p.player.tickCounter = songStart::kTickCounter;
    p.player.patternRow = songStart::kPatternRow;
    p.player.songPosition = songStart::kSongPosition;
}

// ---------------------------------------------------------------- voice registers

void selectVoice(Presentation& p, uint8_t voice) { p.pc.outb(uint16_t(p.player.port + kVoiceSelectPort), voice); }

void writeVoiceByte(Presentation& p, uint8_t reg, uint8_t value) { writeByte(p.pc, p.player.port, reg, value); }

void writeVoiceWord(Presentation& p, uint8_t reg, uint16_t value) { writeWord(p.pc, p.player.port, reg, value); }

void writeVoiceAddress(Presentation& p, uint8_t firstReg, uint32_t address) {
    writeWord(p.pc, p.player.port, firstReg, uint16_t(address >> 7));
    writeWord(p.pc, p.player.port, uint8_t(firstReg + 1), uint16_t((address & 0x7F) << 9));
}

uint16_t readVoicePosition(Presentation& p) {
    uint16_t high = readWord(p.pc, p.player.port, gusreg::kPositionHighRead);
    uint16_t low = readWord(p.pc, p.player.port, gusreg::kPositionLowRead);
    return uint16_t((high << 7) | ((low >> 9) & 0x7F));
}

}  // namespace kestel
