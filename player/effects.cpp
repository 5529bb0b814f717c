// The effect commands: their row-time parts, which playRow runs once a cell is
// decoded, and the tick pass, which runs them on the later ticks of the row.
#include <algorithm>

#include "player/commands.h"
#include "player/passes.h"
#include "player/tables.h"
#include "startup/program.h"

namespace kestel {

namespace {

constexpr int kMaxVolume = 63;

uint16_t clampVolume(int v) { return uint16_t(std::clamp(v, 0, kMaxVolume)); }

// A slide stops at the limit it runs towards, and only at that one.
void slideUp(Presentation& p, ChannelState& c, uint8_t by) {
    c.period = uint16_t(std::max(int(c.period) - by, int(lowestPeriod(c))));
    setFrequencyFromPeriod(p, c, c.period);
}

void slideDown(Presentation& p, ChannelState& c, uint8_t by) {
    c.period = uint16_t(std::min(int(c.period) + by, int(highestPeriod(c))));
    setFrequencyFromPeriod(p, c, c.period);
}

void tonePortamento(Presentation& p, ChannelState& c, uint8_t speed) {
    if (c.period < c.portaTarget) c.period = uint16_t(std::min(int(c.period) + speed, int(c.portaTarget)));
    else if (c.period > c.portaTarget) c.period = uint16_t(std::max(int(c.period) - speed, int(c.portaTarget)));
    setFrequencyFromPeriod(p, c, c.period);
}

void vibrato(Presentation& p, ChannelState& c, uint8_t speed, uint8_t depth) {
    c.vibratoPosition = uint8_t(c.vibratoPosition + 4 * speed);
    int delta = (vibratoTable[(c.vibratoPosition >> 2) & 31] * depth) >> 7;
    // The first half of each cycle lowers the period, that is raises the pitch.
    if (!(c.vibratoPosition & 0x80)) delta = -delta;
    int period = std::clamp(int(c.period) + delta, int(lowestPeriod(c)), int(highestPeriod(c)));
    setFrequencyFromPeriod(p, c, uint16_t(period));
}

void volumeSlideBoth(ChannelState& c, uint8_t param) {
    c.volume = clampVolume(int(c.volume) + (param >> 4) - (param & 0x0F));
}

void setSpeed(Presentation& p, uint8_t xx) {
    if (xx == 0) return;
    if (xx < 32) {
        p.player.speed = xx;
        // The current row already lasts xx ticks.
        p.player.tickCounter = xx;
    } else {
        setTempo(p, xx);
    }
}

void extendedRow(Presentation& p, ChannelState& c, uint8_t x, uint8_t y) {
    switch (x) {
    case kFineSlideUp: slideUp(p, c, y); break;
    case kFineSlideDown: slideDown(p, c, y); break;
    case kFineVolumeUp: c.volume = clampVolume(int(c.volume) + y); break;
    case kFineVolumeDown: c.volume = clampVolume(int(c.volume) - y); break;
    default: break;
    }
}

void extendedTick(Presentation& p, ChannelState& c, uint8_t x, uint8_t y) {
    switch (x) {
    case kRetrigger:
        if (c.rowTick == y) {
            c.rowTick = 0;
            c.trigger = kTriggerNote;
        }
        break;
    case kNoteCut:
        if (c.rowTick == y) {
            // The voice stops moving through its sample; its volume stays.
            c.period = 0;
            c.frequency = 0;
        }
        break;
    case kNoteDelay:
        if (c.rowTick == y) {
            c.trigger = kTriggerNote;
            c.vibratoPosition = 0;
            c.period = c.portaTarget;
            setFrequencyFromPeriod(p, c, c.period);
        }
        break;
    case kPatternDelay:
        // The first channel to carry it on a row wins, and only once per row.
        if (!p.player.patternDelayArmed) {
            p.player.patternDelayArmed = true;
            p.player.patternDelay = y;
        }
        break;
    default: break;
    }
}

void tickEffect(Presentation& p, ChannelState& c) {
    uint8_t xx = c.effectParam;
    uint8_t x = xx >> 4, y = xx & 0x0F;
    switch (c.effect) {
    case kArpeggio: setFrequencyFromPeriod(p, c, c.arpeggioPeriods[c.arpeggioStep]); break;
    case kSlideUp: slideUp(p, c, xx); break;
    case kSlideDown: slideDown(p, c, xx); break;
    case kTonePortamento: tonePortamento(p, c, xx); break;
    case kVibrato: vibrato(p, c, x, y); break;
    case kTonePortamentoVolumeSlide:
        volumeSlideBoth(c, xx);
        tonePortamento(p, c, c.portaSpeed);
        break;
    case kVibratoVolumeSlide:
        volumeSlideBoth(c, xx);
        vibrato(p, c, c.vibratoSpeed >> 4, c.vibratoDepth);
        break;
    case kVolumeSlide:
        // Up wins: the down nibble counts only when there is no up.
        c.volume = x ? clampVolume(int(c.volume) + x) : clampVolume(int(c.volume) - y);
        break;
    case kExtended: extendedTick(p, c, x, y); break;
    default: break;
    }
}

}  // namespace

uint16_t highestPeriod(const ChannelState& c) { return periodTable[c.finetuneRow][0]; }
uint16_t lowestPeriod(const ChannelState& c) { return periodTable[c.finetuneRow][kNotes - 1]; }

void setFrequencyFromPeriod(Presentation& p, ChannelState& c, uint16_t period) { c.frequency = p.gus.frequencyTable[period]; }

void rowEffect(Presentation& p, ChannelState& c) {
    uint8_t xx = c.effectParam;
    uint8_t x = xx >> 4, y = xx & 0x0F;
    switch (c.effect) {
    case kArpeggio: {
        // The base note is looked up in the channel's own finetune row: in row 0
        // every note of a negative finetune lies above its table period and
        // would be taken for the note below it.
        const auto& row = periodTable[c.finetuneRow];
        int n = noteIn(c.finetuneRow, c.period);
        c.arpeggioPeriods = {row[size_t(n)], row[size_t(std::min(n + x, kNotes - 1))],
                             row[size_t(std::min(n + y, kNotes - 1))]};
        break;
    }
    case kTonePortamento:
        if (xx == 0) xx = c.portaSpeed;
        c.portaSpeed = xx;
        c.effectParam = xx;
        break;
    case kVibrato:
        if (y == 0) y = c.vibratoDepth;
        if (x == 0) x = c.vibratoSpeed >> 4;
        c.vibratoDepth = y;
        c.vibratoSpeed = uint8_t(x << 4);
        c.effectParam = uint8_t(x << 4 | y);
        break;
    case kSampleOffset: {
        uint32_t offset = uint32_t(xx) * 256;
        if (offset >= c.sampleEnd) offset = c.sampleEnd ? c.sampleEnd - 1u : 0u;
        c.sampleOffset = uint16_t(offset);
        break;
    }
    case kPositionJump:
        p.player.songPosition = xx;
        p.player.patternRow = 63;  // the pattern ends after this row
        break;
    case kSetVolume: c.volume = xx >= 64 ? 63 : xx; break;
    case kPatternBreak:
        p.player.patternRow = 63;
        // The parameter is read as two decimal digits.
        p.player.breakRow = uint8_t(std::min(10 * x + y, 63));
        break;
    case kExtended: extendedRow(p, c, x, y); break;
    case kSpeed: setSpeed(p, xx); break;
    default: break;
    }
}

void playTick(Presentation& p) {
    for (uint16_t k = 0; k < p.module.channelCount; ++k) {
        ChannelState& c = p.player.channels[k];
        c.previousVolume = c.volume;
        ++c.rowTick;
        c.arpeggioStep = uint16_t((c.arpeggioStep + 1) % 3);
        if (c.effect == 0 && c.effectParam == 0) continue;
        tickEffect(p, c);
    }
}

}  // namespace kestel
