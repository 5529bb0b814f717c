// The player's clock: the timer interrupt at 1000 Hz, the song's ticks derived
// from it by a phase accumulator, rows and order-list steps, and the start and
// stop that install and remove the interrupt.
#include "gus/driver.h"
#include "player/passes.h"
#include "startup/program.h"

namespace kestel {

namespace {

constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint16_t kPitControl = 0x43;
constexpr uint16_t kPitChannel0 = 0x40;
constexpr uint8_t kChannel0Mode3 = 0x36;  // channel 0, low byte then high byte, square wave
constexpr uint16_t kTimerVector = 0x08 * 4;
constexpr uint16_t kCardPassesDone = 6;  // past both card passes until the next tick
constexpr uint8_t kLineOutOn = 1;        // mix control: line output on, line input off
constexpr uint8_t kAllOff = 3;
constexpr uint8_t kCardVoices = 20;

void rowTime(Presentation& p) {
    PlayerState& s = p.player;
    s.tickCounter = s.speed;
    if (s.patternDelay != 0) {
        --s.patternDelay;
        playTick(p);
        return;
    }
    s.patternDelayArmed = false;
    if (s.patternRow >= 64) advanceOrder(p);
    s.lastRow = uint8_t(s.patternRow);
    ++s.rowsRead;
    playRow(p);
    ++s.patternRow;
    s.rowCursor += uint32_t(p.module.channelCount) * 4;
}

void tick(Presentation& p) {
    PlayerState& s = p.player;
    s.interruptsSinceTick = 0;
    --s.tickCounter;
    if (s.tickCounter == 0) rowTime(p);
    else playTick(p);
    if (s.tickObserver) s.tickObserver(p);
}

}  // namespace

uint32_t tickStepFor(uint16_t ticksPerSecond) {
    // Two 16-bit divisions by 1000, as a 16-bit machine does it: exactly
    // floor(T * 2^32 / 1000).
    uint32_t scaled = uint32_t(ticksPerSecond) * 65536u;
    uint32_t high = scaled / 1000;
    uint32_t low = ((scaled % 1000) * 65536u) / 1000;
    return high << 16 | low;
}

void setTempo(Presentation& p, uint8_t tempo) {
    p.player.tempo = tempo;
    p.player.tickStep = tickStepFor(uint16_t(2 * tempo / 5));
}

void advanceOrder(Presentation& p) {
    PlayerState& s = p.player;
    const ModuleModel& m = p.module;
    if (s.songPosition >= m.songLength) s.songPosition = m.restartPosition < 120 ? m.restartPosition : 0;
    // songPosition is below songLength (at most 128) or a restart below 120 here.
    uint8_t pattern = m.orderList[s.songPosition];
    // The first entry of all is no coming round.
    if (s.rowsRead != 0 && s.songPosition <= s.playingOrder) s.songTurns = uint16_t(s.songTurns + 1);
    s.playingOrder = uint8_t(s.songPosition);
    s.rowCursor = uint32_t(pattern) * m.channelCount * 256u + uint32_t(s.breakRow) * m.channelCount * 4u;
    s.patternRow = s.breakRow;
    s.breakRow = 0;
    ++s.songPosition;
}

void timerInterrupt(Presentation& p) {
    // Acknowledge first and let other interrupts in: the work below may take a
    // good part of the millisecond.
    p.pc.outb(kPicCommand, kEndOfInterrupt);
    p.pc.sti();

    PlayerState& s = p.player;
    ++s.interruptsSinceTick;
    uint32_t before = s.tickPhase;
    s.tickPhase += s.tickStep;
    if (s.tickPhase < before) {
        tick(p);
    } else if (s.interruptsSinceTick == 4) {
        rampDownVoices(p);
    } else if (s.interruptsSinceTick == 5) {
        updateVoices(p);
        s.interruptsSinceTick = kCardPassesDone;
    }
}

void startPlayer(Presentation& p) {
    PlayerState& s = p.player;
    p.pc.cli();
    for (uint16_t k = 0; k < p.module.channelCount; ++k) {
        s.channels[k].frequency = 0;
        s.channels[k].volume = 0;
    }
    s.savedTimerHandler = pc::FarPtr{p.pc.readw(0, kTimerVector), p.pc.readw(0, kTimerVector + 2)};
    p.pc.writew(0, kTimerVector, ImageLayout::kTimerInterruptOffset);
    p.pc.writew(0, kTimerVector + 2, p.loadSegment);
    // Divisor 1193: 1193182 / 1193, about 1000.15 interrupts per second.
    p.pc.outb(kPitControl, kChannel0Mode3);
    p.pc.outb(kPitChannel0, 0xA9);
    p.pc.outb(kPitChannel0, 0x04);
    s.tickStep = songStart::kTickStep;
    s.tempo = songStart::kTempo;
    s.tickPhase = 0;
    s.interruptsSinceTick = songStart::kInterruptsSinceTick;
    p.pc.outb(s.port, kLineOutOn);
    s.running = true;
    p.pc.sti();
}

void stopPlayer(Presentation& p) {
    PlayerState& s = p.player;
    p.pc.cli();
    p.pc.outb(s.port, kAllOff);
    p.pc.outb(kPitControl, kChannel0Mode3);
    p.pc.outb(kPitChannel0, 0);
    p.pc.outb(kPitChannel0, 0);
    p.pc.writew(0, kTimerVector, s.savedTimerHandler.offset);
    p.pc.writew(0, kTimerVector + 2, s.savedTimerHandler.segment);
    s.running = false;
    p.pc.sti();
    // All 20 voices the card runs, whatever the module used.
    for (int v = kCardVoices - 1; v >= 0; --v) {
        selectVoice(p, uint8_t(v));
        writeVoiceByte(p, gusreg::kVoiceControl, kStopVoice);
        writeVoiceByte(p, gusreg::kRampControl, kStopVoice);
    }
}

}  // namespace kestel
