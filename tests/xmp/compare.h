// The player against libxmp, tick by tick: modrender's --trace on one side,
// libxmp's per-frame data (ProTracker mode) on the other, and the list of
// differences that are allowed because this player means them, or because of
// how libxmp reports. Any other difference is reported as unexplained.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace xmpcmp {

struct Channel {
    int period = 0;
    int volume = 0;
    int instrument = 0;  // 1-based, 0 for none (libxmp's 0-based numbers are converted)
    int position = 0;    // libxmp only: the sample position
};

struct Frame {
    int order = 0, row = 0, speed = 0, tempo = 0;
    std::vector<Channel> channels;
};

// The module as the comparison needs it: every cell and every sample's size.
struct Module {
    struct Cell {
        uint8_t sample = 0;
        uint16_t period = 0;
        uint8_t effect = 0, param = 0;
    };
    struct Sample {
        uint32_t bytes = 0;
        bool loops = false;
        uint8_t finetune = 0;
    };
    int channels = 4;
    int songLength = 0;
    std::array<uint8_t, 128> orders{};
    std::vector<std::vector<Cell>> patterns;  // [pattern][row * channels + channel]
    std::array<Sample, 32> samples{};         // by sample number, 0 unused

    bool parse(const std::vector<uint8_t>& bytes, std::string& error);
    const Cell& cell(int order, int row, int channel) const;
};

// modrender --trace --loops 1 on the file.
bool traceFrames(const std::string& path, std::vector<Frame>& out, std::string& error);
// libxmp in ProTracker mode, from the first frame until the song loops.
bool libxmpFrames(const std::string& path, std::vector<Frame>& out, std::string& error);

// Why a difference is allowed.
enum Rule {
    kPeriodFormula,      // libxmp computes periods, 1 off the table at times
    kSoundingPeriod,     // libxmp reports the period with arpeggio or vibrato; the trace the base period
    kSilentVoice,        // libxmp reports volume 0 for a voice that is silent
    kInstrumentBase,     // libxmp counts instruments from 0 (255 for none)
    kVolume64,           // this player plays a volume of 64 as 63, and slides go on from there
    kSampleWithoutNote,  // a sample named without a note switches at once here
    kPortamentoTarget,   // the slide goes to the last note read, whatever its command
    kNoteCut,            // a cut stops the voice here and leaves its volume
    kPatternLoop,        // E6y does nothing here
    kFinetuneCommand,    // E5y does nothing here
    kTremolo,            // 7xy does nothing here
    kSlideBothNibbles,   // 5xy and 6xy move the volume by x - y here
    kDelayWithoutNote,   // EDy without a note restarts the last note here
    kNoteDelay,          // a delayed note's sample takes over at once; ED0 never plays
    kPatternDelay,       // effects run on every tick of a pattern delay; the first channel's delay wins
    kOffTablePeriod,     // a cell's period between two notes snaps to the lower pitch
    kRuleCount
};

struct RuleInfo {
    const char* name;
    const char* cause;  // the player's own rule or libxmp's way of reporting
};
const RuleInfo& ruleInfo(Rule r);

struct Result {
    size_t oursTicks = 0, theirsTicks = 0, compared = 0;
    // Per field: exact agreement, and agreement once the allowed differences count.
    struct Field {
        size_t total = 0, exact = 0, allowed = 0;
    };
    Field sequence, period, volume, instrument;
    std::array<size_t, kRuleCount> rules{};
    std::vector<std::string> unexplained;  // the first few, for the failure message
    size_t unexplainedCount = 0;
    size_t loopsSkipped = 0;  // libxmp's frames of rows repeated for pattern loops
    size_t extraTicks = 0;    // this player's ticks of a longer pattern delay

    std::string summary() const;
};

Result compare(const Module& module, const std::vector<Frame>& ours, const std::vector<Frame>& theirs);

}  // namespace xmpcmp
