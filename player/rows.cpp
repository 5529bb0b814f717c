// The row pass: one 4-byte cell per channel becomes changes of that channel's
// record. Nothing here touches the card; `trigger` tells the card update what
// to do five interrupts later.
#include "player/commands.h"
#include "player/passes.h"
#include "player/tables.h"
#include "startup/program.h"

namespace kestel {

namespace {

constexpr uint8_t kSamples = 31;

void takeSample(Presentation& p, ChannelState& c, uint8_t s) {
    const SampleTable& t = p.module.sampleTable;
    size_t i = size_t(s - 1);
    c.previousSample = c.sampleNumber;
    c.sampleNumber = s;
    c.volume = t.sampleVolume[i] >= 64 ? 63 : t.sampleVolume[i];
    c.trigger = kTriggerSample;
    c.sampleStart = t.cardStart[i];
    c.finetuneRow = t.finetune[i] & 0x0F;
    c.sampleEnd = t.sampleLength[i];
    c.loopStart = t.loopStart[i];
    c.loopLength = t.loopLength[i];
    c.voiceMode = 0;
    if (c.loopLength > 2) {
        c.voiceMode = 8;
        uint32_t loopEnd = uint32_t(c.loopStart) + c.loopLength;
        if (loopEnd <= c.sampleEnd) c.sampleEnd = uint16_t(loopEnd);
    }
}

void playCell(Presentation& p, ChannelState& c, const uint8_t* cell) {
    uint8_t s = uint8_t((cell[0] & 0xF0) | (cell[2] >> 4));
    uint16_t period = uint16_t((cell[0] & 0x0F) << 8 | cell[1]);
    uint8_t command = cell[2] & 0x0F;
    uint8_t param = cell[3];
    bool noteDelay = command == kExtended && (param >> 4) == kNoteDelay;
    bool noteCut = command == kExtended && (param >> 4) == kNoteCut;

    c.previousVolume = c.volume;
    // The cell has room for sample numbers up to 255; above 31 there is no
    // sample, so such a number names none.
    if (s != 0 && s <= kSamples) takeSample(p, c, s);
    if (period != 0) {
        uint16_t q = periodTable[c.finetuneRow][noteOf(period)];
        c.portaTarget = q;
        if (command == kTonePortamento || command == kTonePortamentoVolumeSlide) {
            // The note only sets where the slide goes.
        } else if (noteDelay) {
            c.trigger = kTriggerNone;
        } else {
            c.trigger = kTriggerNote;
            c.vibratoPosition = 0;
            c.period = q;
            c.frequency = p.gus.frequencyTable[q];
        }
    }
    c.arpeggioStep = 0;
    c.effect = command;
    c.effectParam = param;
    // Commands 7 and up put the plain pitch back after a vibrato or arpeggio of
    // the row before.
    if (command >= kTremolo && !noteCut && !noteDelay) c.frequency = p.gus.frequencyTable[c.period];
    rowEffect(p, c);
    c.rowTick = 0;
}

}  // namespace

void playRow(Presentation& p) {
    const uint8_t* row = p.module.patterns + p.player.rowCursor;
    for (uint16_t k = 0; k < p.module.channelCount; ++k) playCell(p, p.player.channels[k], row + 4 * k);
}

}  // namespace kestel
