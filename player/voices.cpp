// The two card passes after every tick: the ramp-down of the voices about to
// restart or move, one interrupt ahead so that the restart does not click, and
// the update that places, tunes and levels every voice and starts the new notes
// all at once.
#include "gus/driver.h"
#include "player/passes.h"
#include "startup/program.h"

namespace kestel {

namespace {

uint16_t outputLevel(const Presentation& p, uint16_t volume) {
    // volume x masterVolume / 64, halves rounded up: 0..63 while volume stays
    // within 0..63 and masterVolume within 0..64.
    return volumeTable[(uint32_t(volume) * p.player.masterVolume + 32) / 64];
}

bool needsRampDown(const ChannelState& c) {
    switch (c.trigger) {
    case kTriggerNote: return true;
    case kTriggerSample: return c.sampleNumber != c.previousSample;
    default: return c.sampleOffset != 0;
    }
}

// A ramp between two volume words; the card wants the lower bound in the start
// register and the higher in the end register, whichever way it goes.
void rampBetween(Presentation& p, uint16_t from, uint16_t to) {
    writeVoiceByte(p, gusreg::kRampControl, kStopVoice);
    uint8_t direction;
    if (from >= to) {
        direction = kRampDown;
        writeVoiceWord(p, gusreg::kRampStart, to);
        writeVoiceWord(p, gusreg::kRampEnd, from);
    } else {
        direction = kRampUp;
        writeVoiceWord(p, gusreg::kRampStart, from);
        writeVoiceWord(p, gusreg::kRampEnd, to);
    }
    writeVoiceByte(p, gusreg::kRampControl, direction);
}

void placeVoice(Presentation& p, const ChannelState& c) {
    writeVoiceAddress(p, gusreg::kPosition, c.sampleStart + c.sampleOffset);
    settleDelay(p);
}

void setBounds(Presentation& p, const ChannelState& c) {
    writeVoiceAddress(p, gusreg::kEnd, c.sampleStart + c.sampleEnd);
    writeVoiceAddress(p, gusreg::kLoopStart, c.sampleStart + c.loopStart);
}

// A new sample named without a note: the voice goes on at the same place in
// the new sample.
void switchSample(Presentation& p, ChannelState& c) {
    uint16_t rel = 0;
    // A channel that never named a sample has no old one to measure against:
    // the new sample starts from its beginning.
    if (c.previousSample != 0) {
        uint16_t at = readVoicePosition(p);
        uint16_t oldStart = uint16_t(p.module.sampleTable.cardStart[size_t(c.previousSample - 1)]);
        rel = uint16_t(at - oldStart);
    }
    if (rel >= c.sampleEnd) rel = c.sampleEnd ? uint16_t(c.sampleEnd - 1) : 0;
    // A sample offset on the same row wins.
    if (c.sampleOffset == 0) c.sampleOffset = rel;
    placeVoice(p, c);
    setBounds(p, c);
    writeVoiceByte(p, gusreg::kVoiceControl, uint8_t(c.voiceMode));
    settleDelay(p);
}

void position(Presentation& p, ChannelState& c) {
    switch (c.trigger) {
    case kTriggerNote:
        writeVoiceByte(p, gusreg::kVoiceControl, kStopVoice);
        settleDelay(p);
        placeVoice(p, c);
        // Named twice in a row, the sample's end and loop are on the voice already.
        if (c.sampleNumber != c.previousSample) {
            setBounds(p, c);
            writeVoiceByte(p, gusreg::kVoiceControl, kStopVoice);
        }
        break;
    case kTriggerSample:
        if (c.sampleNumber != c.previousSample) switchSample(p, c);
        break;
    default:
        // A stopped voice stays stopped; it only moves.
        if (c.sampleOffset != 0) placeVoice(p, c);
        break;
    }
}

void level(Presentation& p, const ChannelState& c) {
    uint16_t from = outputLevel(p, c.previousVolume);
    uint16_t to = outputLevel(p, c.volume);
    if ((from >> 8) == (to >> 8)) {
        // Too small a step for the ramp registers: set it directly.
        writeVoiceByte(p, gusreg::kRampControl, kStopVoice);
        writeVoiceWord(p, gusreg::kVolume, to);
    } else {
        rampBetween(p, from, to);
    }
}

}  // namespace

void rampDownVoices(Presentation& p) {
    const uint16_t floor = volumeTable[0];
    for (uint16_t k = 0; k < p.module.channelCount; ++k) {
        ChannelState& c = p.player.channels[k];
        selectVoice(p, uint8_t(k));
        if (!needsRampDown(c)) continue;
        uint16_t from = outputLevel(p, c.previousVolume);
        c.previousVolume = 0;
        rampBetween(p, from, floor);
    }
}

void updateVoices(Presentation& p) {
    uint16_t channels = p.module.channelCount;
    for (uint16_t k = 0; k < channels; ++k) {
        ChannelState& c = p.player.channels[k];
        selectVoice(p, uint8_t(k));
        position(p, c);
        level(p, c);
        writeVoiceWord(p, gusreg::kFrequency, c.frequency);
    }
    // Every new note of the tick starts at the same moment, once all voices
    // have their places, levels and frequencies.
    for (uint16_t k = 0; k < channels; ++k) {
        ChannelState& c = p.player.channels[k];
        if (c.trigger == kTriggerNote) {
            selectVoice(p, uint8_t(k));
            writeVoiceByte(p, gusreg::kVoiceControl, uint8_t(c.voiceMode));
            settleDelay(p);
        }
        c.trigger = kTriggerNone;
        c.sampleOffset = 0;
    }
}

}  // namespace kestel
