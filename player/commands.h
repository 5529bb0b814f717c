// The effect commands of a pattern cell, by number: the row pass and the
// effects read them from here, and the tools that tell a musician about a
// module name them from here too.
#pragma once

#include <cstdint>

namespace kestel {

enum Command : uint8_t {
    kArpeggio = 0x0,
    kSlideUp = 0x1,
    kSlideDown = 0x2,
    kTonePortamento = 0x3,
    kVibrato = 0x4,
    kTonePortamentoVolumeSlide = 0x5,
    kVibratoVolumeSlide = 0x6,
    kTremolo = 0x7,
    kSetPanning = 0x8,
    kSampleOffset = 0x9,
    kVolumeSlide = 0xA,
    kPositionJump = 0xB,
    kSetVolume = 0xC,
    kPatternBreak = 0xD,
    kExtended = 0xE,
    kSpeed = 0xF,
};

// Command E's sub-commands, by the parameter's high nibble.
enum Extended : uint8_t {
    kFilter = 0x0,
    kFineSlideUp = 0x1,
    kFineSlideDown = 0x2,
    kGlissando = 0x3,
    kVibratoWaveform = 0x4,
    kSetFinetune = 0x5,
    kPatternLoop = 0x6,
    kTremoloWaveform = 0x7,
    kExtendedPanning = 0x8,
    kRetrigger = 0x9,
    kFineVolumeUp = 0xA,
    kFineVolumeDown = 0xB,
    kNoteCut = 0xC,
    kNoteDelay = 0xD,
    kPatternDelay = 0xE,
    kInvertLoop = 0xF,
};

// The commands that this player reads and leaves without effect where other
// players act on them, so that the rows they sit on sound different there:
// their name, or nullptr for a command that plays here as anywhere. The
// Amiga's filter switch (E0) does nothing on any PC and is not one of them;
// a vibrato waveform of 0 is the sine this player always uses.
constexpr const char* commandWithoutEffect(uint8_t command, uint8_t param) {
    uint8_t x = param >> 4, y = param & 0x0F;
    switch (command) {
    case kTremolo: return "7xy tremolo";
    case kSetPanning: return "8xx set panning";
    case kExtended:
        switch (x) {
        case kGlissando: return y ? "E3x glissando" : nullptr;
        case kVibratoWaveform: return y ? "E4x vibrato waveform" : nullptr;
        case kSetFinetune: return "E5x set finetune";
        case kPatternLoop: return y ? "E6x pattern loop" : nullptr;
        case kTremoloWaveform: return y ? "E7x tremolo waveform" : nullptr;
        case kExtendedPanning: return "E8x set panning";
        case kInvertLoop: return y ? "EFx invert loop" : nullptr;
        default: return nullptr;
        }
    default: return nullptr;
    }
}

}  // namespace kestel
