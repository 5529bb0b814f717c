/*
 * Checks this player's tick-by-tick trace of a module against libxmp's and sorts each difference
 * into a known rule or the unexplained ones. Module::parse reads the cells and sample headers,
 * traceFrames and libxmpFrames turn one pass of the song into the same Frame form, and compare
 * walks both lists in step. It needs the parsed module because a rule is chosen from the cell
 * being played and from what the channel went through before. Result keeps the counts, and summary
 * prints them.
 */
#include "tests/xmp/compare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "player/tables.h"

#ifdef K2_HAVE_LIBXMP
#include <xmp.h>
#endif

namespace xmpcmp {

namespace {

// Limits only the descriptions that are kept; unexplainedCount goes on counting past it.
constexpr size_t kShownDifferences = 12;

// Indexed by Rule value, so a row must stand at the place of its enumerator. kRuleCount itself has
// no row: compare uses it to mean that no rule was needed.
const RuleInfo kRules[kRuleCount] = {
    {"period formula", "libxmp computes periods from a formula; they can be 1 off the period table"},
    {"sounding period", "libxmp reports the period with the arpeggio or vibrato applied; the trace shows the base period"},
    {"silent voice", "libxmp reports volume 0 for a silent voice (a finished one-shot, an empty sample)"},
    {"instrument base", "libxmp numbers instruments from 0, and 255 for none"},
    {"volume 64 is 63", "the row pass and Cxx play a volume of 64 as 63, and slides go on from 63 (rows, effects)"},
    {"sample without a note", "a sample named without a note that starts takes over at once, at the same place (rows, voices)"},
    {"portamento target", "tone portamento slides to the last note read, whatever its command (rows, effects)"},
    {"note cut", "ECy stops the voice where it is and leaves its volume (effects)"},
    {"pattern loop", "E6y does nothing: libxmp repeats rows that this player plays once (effects)"},
    {"finetune command", "E5y does nothing (effects)"},
    {"tremolo", "7xy does nothing (effects)"},
    {"5xy/6xy with both nibbles", "5xy and 6xy move the volume by x - y (effects)"},
    {"note delay without a note", "EDy without a note restarts the last note read (effects)"},
    {"note delay", "the sample named with a delayed note takes over at once, and ED0 never plays its note (rows, effects)"},
    {"pattern delay", "the effects run on every tick of a pattern delay, and the first channel's delay wins (clock)"},
    {"period between notes", "a cell's period between two notes is taken as the lower pitch (rows)"},
};

bool isCommand(const Module::Cell& c, int effect) { return c.effect == effect; }
bool isExtended(const Module::Cell& c, int sub) { return c.effect == 0xE && (c.param >> 4) == sub; }

// The row libxmp and this player last read, and whether it asks for a loop.
bool sameSequence(const Frame& a, const Frame& b) {
    return a.order == b.order && a.row == b.row && a.speed == b.speed && a.tempo == b.tempo;
}

// Several channels asking for a pattern delay on one row.
bool rowHasDelays(const Module& m, const Frame& f) {
    // Adding a bool counts the cells. EE0 counts here as well, unlike in compare's rowDelay, which
    // wants a nonzero parameter.
    int delays = 0;
    for (int c = 0; c < m.channels; ++c) delays += isExtended(m.cell(f.order, f.row, c), 0xE);
    return delays > 1;
}

// Looks only at the first row of the table, finetune 0, since the period is the one written in the
// cell, before a sample's finetune is applied.
bool inTable(uint16_t period) {
    for (uint16_t p : kestel::periodTable[0])
        if (p == period) return true;
    return false;
}

bool rowHasLoop(const Module& m, const Frame& f) {
    for (int c = 0; c < m.channels; ++c) {
        const Module::Cell& cell = m.cell(f.order, f.row, c);
        // E60 only marks where a loop begins; a parameter above 0 is what sends the song back.
        if (isExtended(cell, 6) && (cell.param & 0x0F)) return true;
    }
    return false;
}

}  // namespace

const RuleInfo& ruleInfo(Rule r) { return kRules[r]; }

// Fills the module from the bytes of a file. Patterns are appended, so it wants a fresh Module. It
// fails only when the header is incomplete; a file that ends within its patterns is still
// accepted.
bool Module::parse(const std::vector<uint8_t>& b, std::string& error) {
    static const char* sigs[] = {"M.K.", "FLT4", "6CHN", "8CHN", "OCTA"};
    static const int chans[] = {4, 4, 6, 8, 8};
    int records = 15;
    // Without a signature: 20 title bytes, 15 records of 30, the song length, the restart byte and
    // 128 orders make 600. With 31 records and a 4-byte signature the same sum is 1084, and the
    // signature starts at 1080.
    size_t headerBytes = 600;
    if (b.size() >= 1084) {
        for (int i = 0; i < 5; ++i)
            if (std::string(b.begin() + 1080, b.begin() + 1084) == sigs[i]) {
                channels = chans[i];
                records = 31;
                headerBytes = 1084;
            }
    }
    if (b.size() < headerBytes) {
        error = "shorter than its header";
        return false;
    }
    // The offset of the song length, just past the title and the sample records: 20 + 31 * 30 =
    // 950, or 20 + 15 * 30 = 470. The orders begin two bytes further on.
    size_t song = records == 31 ? 950 : 470;
    songLength = b[song];
    int highest = 0;
    for (int i = 0; i < 128; ++i) {
        orders[size_t(i)] = b[song + 2 + size_t(i)];
        // The highest number in all 128 orders, even those past songLength, decides how many
        // patterns are read.
        highest = std::max(highest, int(orders[size_t(i)]));
    }
    for (int s = 1; s <= records; ++s) {
        const uint8_t* r = &b[20 + 30 * size_t(s - 1)];
        uint32_t words = uint32_t(r[22] << 8 | r[23]);
        uint32_t loopWords = uint32_t(r[28] << 8 | r[29]);
        // Two words or fewer count as an empty sample of 0 bytes, and long ones stop at 65534:
        // 40000 words would be 80000 bytes. Loop lengths of 0 and 1 both mean no loop. Records are
        // numbered from 1, so entry 0 is left for no sample.
        samples[size_t(s)] = Sample{words > 2 ? std::min<uint32_t>(words * 2, 65534) : 0, loopWords > 1, uint8_t(r[24] & 15)};
    }
    size_t at = headerBytes;
    for (int n = 0; n <= highest; ++n) {
        std::vector<Cell> cells(size_t(64 * channels));
        for (Cell& c : cells) {
            // A cell that does not fit in the file stays empty, while the offset still moves on.
            // The sample number is split over two bytes: 11 AC 2C 40 gives sample 0x12, period
            // 0x1AC (428), effect C and parameter 0x40.
            if (at + 4 <= b.size()) {
                c.sample = uint8_t((b[at] & 0xF0) | (b[at + 2] >> 4));
                c.period = uint16_t((b[at] & 0x0F) << 8 | b[at + 1]);
                c.effect = b[at + 2] & 0x0F;
                c.param = b[at + 3];
            }
            at += 4;
        }
        patterns.push_back(std::move(cells));
    }
    return true;
}

// Places outside the song give one shared empty cell, so compare can ask for whatever order and
// row a player reported. The channel must not be negative.
const Module::Cell& Module::cell(int order, int row, int channel) const {
    static const Cell none;
    if (order < 0 || order >= 128 || row < 0 || row >= 64 || channel >= channels) return none;
    size_t p = orders[size_t(order)];
    if (p >= patterns.size()) return none;
    return patterns[p][size_t(row * channels + channel)];
}

// Runs the renderer for one pass of the song and reads a Frame from each line it prints. The path
// goes to the shell in single quotes, so it must not contain one. On failure, out may already hold
// the frames read so far.
bool traceFrames(const std::string& path, std::vector<Frame>& out, std::string& error) {
    std::string command = std::string(K2_MODRENDER) + " '" + path + "' --trace --loops 1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        error = "cannot run " + command;
        return false;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        Frame f;
        unsigned long long tick = 0;
        int used = 0;
        // The %n is not counted by sscanf, so a full match returns 5. The tick must equal the
        // number of frames already stored, which requires out to be empty at the start and shows
        // up a lost or repeated line.
        if (std::sscanf(line, "T %llu O %d R %d S %d B %d%n", &tick, &f.order, &f.row, &f.speed, &f.tempo, &used) != 5 ||
            tick != out.size()) {
            error = "not a trace line: " + std::string(line);
            pclose(pipe);
            return false;
        }
        const char* p = line + used;
        Channel c;
        int n = 0;
        // Each group such as "| 428 64 1" adds a channel, and n tells how far to move on. The
        // first text that is not a whole group ends the list. The trace has no sample position, so
        // that field is not read here.
        while (std::sscanf(p, " | %d %d %d%n", &c.period, &c.volume, &c.instrument, &n) == 3) {
            f.channels.push_back(c);
            p += n;
        }
        out.push_back(std::move(f));
    }
    // Only after pclose is it known whether the renderer ended well: a crash part way could leave
    // a shorter trace in which every line is good.
    int status = pclose(pipe);
    if (status != 0) {
        error = command + " failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

// Plays the module once in libxmp and converts each of its frames to this player's units and
// numbering. In a build without libxmp it fails with a message that says how to get it.
bool libxmpFrames(const std::string& path, std::vector<Frame>& out, std::string& error) {
#ifdef K2_HAVE_LIBXMP
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, const_cast<char*>(path.c_str())) != 0) {
        error = "libxmp does not load " + path;
        xmp_free_context(ctx);
        return false;
    }
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    int channels = info.mod->chn;
    xmp_start_player(ctx, 44100, 0);
    // This comes after xmp_start_player because libxmp accepts a change of player mode only while
    // it is playing.
    xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
    // The bound ends a song that never reports its end. At the usual 50 ticks a second it is 40000
    // seconds of music.
    for (size_t t = 0; t < 2000000; ++t) {
        if (xmp_play_frame(ctx) != 0) break;
        xmp_frame_info fi;
        xmp_get_frame_info(ctx, &fi);
        // Tested before the frame is stored, so the first tick of the second pass is left out, to
        // match the single loop asked of the renderer.
        if (fi.loop_count > 0) break;
        Frame f{fi.pos, fi.row, fi.speed, fi.bpm, {}};
        for (int k = 0; k < channels; ++k) {
            const xmp_channel_info& ci = fi.channel_info[k];
            // libxmp gives periods times 4096, and the division drops the fraction: 1753088
            // becomes 428. Instruments move up by one so that 0 can mean none, as in the trace.
            f.channels.push_back(Channel{int(ci.period / 4096), int(ci.volume), ci.instrument == 255 ? 0 : ci.instrument + 1,
                                         int(ci.position)});
        }
        out.push_back(std::move(f));
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return true;
#else
    (void)path;
    (void)out;
    error = "built without libxmp: install Debian's libxmp-dev (scripts/setup.sh test) and configure again";
    return false;
#endif
}

// Each matched tick compares period, volume and instrument for every channel. A value is exact,
// allowed under the first rule in its chain that fits, or unexplained, so the order of the
// branches decides which rule gets the count. The traces must come from the same file as the
// module, or the cells would explain the wrong ticks.
Result compare(const Module& m, const std::vector<Frame>& ours, const std::vector<Frame>& theirs) {
    Result r;
    r.oursTicks = ours.size();
    r.theirsTicks = theirs.size();

    // What each channel has been through, for the differences that last
    // beyond the row that causes them.
    struct Memory {
        // Each flag excuses one kind of difference until an event ends it. capped: libxmp had 64
        // where this player had 63, so being one lower is expected until the volumes meet.
        bool capped = false, volumeFree = false, sampleSwitched = false, portaFree = false, cut = false;
        bool finetuneFree = false, delayFree = false, limitFree = false;
        bool afterLoop = false, loopVolume = false;
        // The rule charged for differences that follow a resync: a pattern loop or a pattern
        // delay, whichever made the traces part.
        Rule resyncRule = kPatternLoop;
        bool emptySample = false, delayed = false, delayNeverPlays = false, offTable = false;
        bool delayPeriod = false, delayVolume = false;
        bool xmpFinished = false;  // libxmp let a one-shot run out; its voice stays off until a note
        // libxmp's sample position at the last tick and how far it moved then, used to tell
        // whether a one-shot ended between two ticks.
        int lastPosition = 0, lastStep = 0;
        int pendingDelay = -1;  // tick of the row on which a delayed note starts

        // A note that starts ends the differences of the notes before it;
        // those of the volume go on until the volumes meet again.
        void noteStarted() {
            // Does not clear sampleSwitched and finetuneFree: a note alone keeps the sample and
            // tuning in use, so those wait for a note that also names a sample.
            portaFree = cut = delayFree = limitFree = afterLoop = delayPeriod = false;
            emptySample = delayed = delayNeverPlays = offTable = false;
            pendingDelay = -1;
        }
    };
    std::vector<Memory> memory(size_t(m.channels));
    auto unexplained = [&r](const std::string& what) {
        if (r.unexplained.size() < kShownDifferences) r.unexplained.push_back(what);
        ++r.unexplainedCount;
    };

    int tickInRow = 0;
    size_t ia = 0, ib = 0;  // this player's tick, libxmp's frame
    // A row begins where the order or row differs from the frame before. A row that is followed by
    // itself does not begin anew.
    auto startsRow = [](const std::vector<Frame>& f, size_t k) {
        return k == 0 || f[k].order != f[k - 1].order || f[k].row != f[k - 1].row;
    };
    for (; ia < ours.size() && ib < theirs.size(); ++ia, ++ib) {
        // The traces have parted. After a loop or several delays, first look ahead in libxmp's
        // trace for the row this player is on, then, for delays only, in this player's trace for
        // libxmp's row. Only the start of a row will do, or the ticks within it would be out of
        // step.
        if (!sameSequence(ours[ia], theirs[ib])) {
            const Frame& a = ours[ia];
            const Frame& d = theirs[ib];
            char what[200];
            std::snprintf(what, sizeof what, "tick %zu: order %d row %d speed %d tempo %d, libxmp %d %d %d %d", ia, a.order,
                          a.row, a.speed, a.tempo, d.order, d.row, d.speed, d.tempo);
            // libxmp went back for a loop that this player does not make, or the
            // two hold a row for different delays: go on from where both read
            // the same row again.
            bool loop = ib > 0 && rowHasLoop(m, theirs[ib - 1]);
            bool delays = ia > 0 && rowHasDelays(m, ours[ia - 1]);
            size_t jb = theirs.size(), ja = ours.size();
            if (loop || delays)
                for (size_t j = ib; j < theirs.size(); ++j)
                    if (sameSequence(a, theirs[j]) && startsRow(theirs, j)) {
                        jb = j;
                        break;
                    }
            if (jb == theirs.size() && delays)
                for (size_t k = ia; k < ours.size(); ++k)
                    if (sameSequence(ours[k], d) && startsRow(ours, k)) {
                        ja = k;
                        break;
                    }
            // Without a common row no later tick can be paired, so the comparison ends here and
            // this tick counts as neither exact nor allowed.
            if (jb == theirs.size() && ja == ours.size()) {
                ++r.sequence.total;
                unexplained(what);
                break;
            }
            if (jb != theirs.size()) {
                // A loop that libxmp plays once more over 8 rows at speed 6 skips 48 ticks.
                // Skipped ticks are not compared at all.
                r.loopsSkipped += jb - ib;
                ib = jb;
            } else {
                r.extraTicks += ja - ia;
                ia = ja;
            }
            // Counted once for each resync, not for each tick skipped. If both reasons hold, the
            // loop is named.
            Rule why = loop ? kPatternLoop : kPatternDelay;
            ++r.rules[why];
            // The repeated ticks ran their effects again: the channels differ
            // until their next notes.
            for (Memory& mem : memory) {
                mem.afterLoop = mem.loopVolume = true;
                mem.resyncRule = why;
            }
        }
        const Frame& a = ours[ia];
        const Frame& b = theirs[ib];
        const size_t i = ia;
        // Only ticks whose order, row, speed and tempo agree get here, directly or after a resync,
        // so the three sequence counts rise together.
        ++r.sequence.total;
        ++r.sequence.exact;
        ++r.sequence.allowed;
        ++r.compared;
        bool rowTick = startsRow(ours, ia);
        tickInRow = rowTick ? 0 : tickInRow + 1;
        // A pattern delay runs every channel's effects on more ticks.
        bool rowDelay = false;
        // With rowTick in the loop condition, rowDelay can be true only on the first tick of a
        // row.
        for (int c = 0; rowTick && c < m.channels; ++c) {
            const Module::Cell& cell = m.cell(a.order, a.row, c);
            if (isExtended(cell, 0xE) && (cell.param & 0x0F)) rowDelay = true;
        }

        for (int c = 0; c < m.channels && size_t(c) < a.channels.size() && size_t(c) < b.channels.size(); ++c) {
            const Module::Cell& cell = m.cell(a.order, a.row, c);
            const Channel& x = a.channels[size_t(c)];
            const Channel& y = b.channels[size_t(c)];
            Memory& mem = memory[size_t(c)];
            bool note = cell.period != 0;
            // With 3xx and 5xy the period is a target to slide to, so the cell does not start a
            // note.
            bool porta = isCommand(cell, 3) || isCommand(cell, 5);
            bool delay = isExtended(cell, 0xD);
            if (rowTick) {
                bool starts = note && !porta && !delay;
                if (starts) mem.noteStarted();
                // Has to follow noteStarted, which leaves these two alone.
                if (starts && cell.sample) mem.finetuneFree = mem.sampleSwitched = false;
                if (starts && !inTable(cell.period)) mem.offTable = true;
                if (delay && note) {
                    mem.delayed = true;
                    int y = cell.param & 0x0F;
                    if (y == 0 || y >= a.speed) mem.delayNeverPlays = true;
                }
                if (rowDelay) mem.delayPeriod = mem.delayVolume = true;
                if (cell.sample && !starts && !delay) mem.sampleSwitched = true;
                if (porta && !note) mem.portaFree = true;
                if (isExtended(cell, 5)) mem.finetuneFree = true;
                if (delay && !note) mem.delayFree = true;
                // At speed 6, ED3 waits for tick 3 and ED6 finds no such tick. ED0 is never
                // reached either, since tick 0 takes the branch above. The next row replaces
                // whatever is still waiting.
                mem.pendingDelay = delay && note ? cell.param & 0x0F : -1;
                if ((isCommand(cell, 5) || isCommand(cell, 6)) && (cell.param >> 4) && (cell.param & 0x0F)) mem.volumeFree = true;
            } else if (mem.pendingDelay == tickInRow) {
                // The delayed note starts now.
                mem.noteStarted();
                if (!inTable(cell.period)) mem.offTable = true;
            }
            // The mask keeps the index within the 32 entries, as a cell can hold a sample number
            // up to 255.
            if (rowTick && note && !porta && !delay && cell.sample && m.samples[cell.sample & 31].bytes == 0) mem.emptySample = true;
            // A cut that this player made: the voice stays where it was.
            if (!rowTick && isExtended(cell, 0xC) && x.period == 0) mem.cut = true;
            char where[160];
            std::snprintf(where, sizeof where, "tick %zu order %d row %d channel %d (cell %03X %X%02X)", i, a.order, a.row, c,
                          cell.period, cell.effect, cell.param);
            // From here to the end of the channel's checks, ours is this sample and not the list
            // of ticks.
            const Module::Sample& ours = m.samples[size_t(std::clamp(x.instrument, 0, 31))];
            const Module::Sample& voice = m.samples[size_t(std::clamp(y.instrument, 0, 31))];
            if (y.volume > 0 || (rowTick && note && !porta && !delay)) mem.xmpFinished = false;
            // Run out now, or between the last tick and this one (a retrigger
            // may have put the position back since).
            bool ranOut = !voice.loops && (uint32_t(y.position) + 1 >= voice.bytes ||
                                           uint32_t(mem.lastPosition + mem.lastStep) + 1 >= voice.bytes);
            if (ranOut && y.volume == 0) mem.xmpFinished = true;
            // A position that went back, by a loop or a retrigger, gives a step of 0 and not a
            // negative one.
            mem.lastStep = y.position >= mem.lastPosition ? y.position - mem.lastPosition : 0;
            mem.lastPosition = y.position;
            // libxmp's retrigger does not bring back a voice that ran out.
            bool silent = y.instrument == 0 || voice.bytes == 0 || ranOut || x.period == 0 || mem.xmpFinished;

            // Period.
            ++r.period.total;
            // kRuleCount left in place means the values were equal, and then no rule is counted.
            Rule periodRule = kRuleCount;
            bool periodOk = true;
            if (x.period == y.period) {
                ++r.period.exact;
            } else if (x.period && y.period && std::abs(x.period - y.period) <= 1) {
                periodRule = kPeriodFormula;
            } else if (mem.cut && x.period == 0) {
                periodRule = kNoteCut;
            } else if (mem.emptySample) {
                periodRule = kSilentVoice;
            } else if (mem.offTable) {
                periodRule = kOffTablePeriod;
            } else if (mem.delayed) {
                periodRule = kNoteDelay;
            } else if (!rowTick && cell.effect == 0 && cell.param) {
                int ft = ours.finetune;
                int base = kestel::noteIn(uint16_t(ft), uint16_t(x.period));
                periodOk = false;
                for (int step : {0, cell.param >> 4, cell.param & 0x0F}) {
                    int p = kestel::periodTable[size_t(ft)][size_t(std::min(base + step, kestel::kNotes - 1))];
                    if (std::abs(p - y.period) <= 1) periodOk = true;
                }
                if (periodOk) periodRule = kSoundingPeriod;
            } else if (!rowTick && (isCommand(cell, 4) || isCommand(cell, 6)) && std::abs(x.period - y.period) <= 30) {
                periodRule = kSoundingPeriod;
            } else if (mem.portaFree) {
                periodRule = kPortamentoTarget;
            } else if (mem.finetuneFree) {
                periodRule = kFinetuneCommand;
            } else if (mem.delayFree) {
                periodRule = kDelayWithoutNote;
            } else if (mem.afterLoop) {
                periodRule = mem.resyncRule;
            } else if (mem.delayPeriod) {
                periodRule = kPatternDelay;
            } else if (mem.sampleSwitched) {
                periodRule = kSampleWithoutNote;
            } else {
                periodOk = false;
            }
            if (periodOk && periodRule != kRuleCount) ++r.rules[periodRule];
            if (periodOk) ++r.period.allowed;
            else unexplained(std::string(where) + ": period " + std::to_string(x.period) + ", libxmp " + std::to_string(y.period));

            // Volume.
            ++r.volume.total;
            Rule volumeRule = kRuleCount;
            bool volumeOk = true;
            if (x.volume == y.volume) {
                ++r.volume.exact;
                // Meeting volumes end these two, as later volumes start from the same value again.
                mem.capped = mem.loopVolume = false;
                // A delayed row runs on past its first ticks: the difference
                // comes later, so only a row after it ends it.
                if (rowTick && !rowDelay) mem.delayVolume = false;
                // On a row that is still sliding with 5xy or 6xy, equal volumes may part again at
                // the next tick, so the flag stays.
                if (!isCommand(cell, 5) && !isCommand(cell, 6)) mem.volumeFree = false;
            } else if (x.volume == 63 && y.volume == 64) {
                volumeRule = kVolume64;
                mem.capped = true;
            } else if (mem.capped && x.volume == y.volume - 1) {
                volumeRule = kVolume64;
            } else if (y.volume == 0 && mem.cut) {
                volumeRule = kNoteCut;
            } else if (y.volume == 0 && silent) {
                volumeRule = kSilentVoice;
            } else if (isCommand(cell, 7)) {
                volumeRule = kTremolo;
            } else if (mem.volumeFree) {
                volumeRule = kSlideBothNibbles;
            } else if (mem.delayed) {
                volumeRule = kNoteDelay;
            } else if (mem.loopVolume) {
                volumeRule = mem.resyncRule;
            } else if (mem.delayVolume) {
                volumeRule = kPatternDelay;
            } else {
                volumeOk = false;
            }
            if (volumeOk && volumeRule != kRuleCount) ++r.rules[volumeRule];
            if (volumeOk) ++r.volume.allowed;
            else unexplained(std::string(where) + ": volume " + std::to_string(x.volume) + ", libxmp " + std::to_string(y.volume));

            // Instrument.
            ++r.instrument.total;
            // Counted whenever libxmp names an instrument, equal or not, because libxmpFrames has
            // already renumbered it.
            if (y.instrument) ++r.rules[kInstrumentBase];
            if (x.instrument == y.instrument) {
                ++r.instrument.exact;
                ++r.instrument.allowed;
            } else if (mem.sampleSwitched) {
                ++r.rules[kSampleWithoutNote];
                ++r.instrument.allowed;
            } else if (mem.afterLoop) {
                ++r.rules[mem.resyncRule];
                ++r.instrument.allowed;
            } else if (mem.delayed) {
                ++r.rules[kNoteDelay];
                ++r.instrument.allowed;
            } else if (mem.emptySample) {
                ++r.rules[kSilentVoice];
                ++r.instrument.allowed;
            } else {
                unexplained(std::string(where) + ": sample " + std::to_string(x.instrument) + ", libxmp " +
                            std::to_string(y.instrument));
            }

        }
    }
    // A leftover tail is reported only if all else was explained; after an earlier failure it
    // would add nothing new.
    if (r.unexplainedCount == 0 && (ia != ours.size() || ib != theirs.size()))
        unexplained("the song lasts " + std::to_string(ours.size()) + " ticks, in libxmp " + std::to_string(theirs.size()) +
                    "; they part at tick " + std::to_string(ia));
    return r;
}

std::string Result::summary() const {
    std::ostringstream s;
    // With nothing to compare the share is 100, which also avoids dividing by zero.
    auto pct = [](size_t a, size_t b) { return b ? 100.0 * double(a) / double(b) : 100.0; };
    char line[200];
    std::snprintf(line, sizeof line,
                  "%zu of %zu ticks compared (libxmp %zu, of which %zu repeat rows in loops or delays; %zu of this player's delay)\n",
                  compared, oursTicks, theirsTicks, loopsSkipped, extraTicks);
    s << line;
    for (auto [name, f] : {std::pair<const char*, const Field*>{"order/row/speed/tempo", &sequence},
                           {"period", &period}, {"volume", &volume}, {"sample", &instrument}}) {
        std::snprintf(line, sizeof line, "  %-22s %6.2f%% exact, %6.2f%% with the allowed differences (%zu values)\n", name,
                      pct(f->exact, f->total), pct(f->allowed, f->total), f->total);
        s << line;
    }
    // Rules that were never needed are left out.
    for (int k = 0; k < kRuleCount; ++k)
        if (rules[size_t(k)]) s << "  allowed, " << kRules[k].name << ": " << rules[size_t(k)] << "\n";
    if (unexplainedCount) {
        // The number covers all of them, while the list below holds at most the first 12.
        s << "  " << unexplainedCount << " unexplained differences, first:\n";
        for (const std::string& u : unexplained) s << "    " << u << "\n";
    }
    return s.str();
}

}  // namespace xmpcmp
