// The project's module: its header read straight from the file, its
// samples, the effects its song uses, and the song played through the
// presentation's own player and the emulated card.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "tools/modrender/render.h"

namespace {

const std::string kModule = std::string(K2_SOURCE_DIR) + "/assets/kestel2.mod";

struct SampleHeader {
    std::string name;
    size_t length;  // bytes
    int finetune, volume;
    size_t loopStart, loopLength;  // bytes
};

struct ParsedModule {
    std::vector<uint8_t> bytes;
    std::string title;
    std::vector<SampleHeader> samples;
    std::vector<size_t> sampleData;  // where each sample's bytes begin
    int songLength = 0, restart = 0, patterns = 0;
    std::vector<int> order;
    // Cell (pattern, row, channel): period, sample, effect, parameter.
    struct Cell {
        int period, sample, effect, param;
    };
    Cell cell(int pattern, int row, int ch) const {
        const uint8_t* c = &bytes[1084 + pattern * 1024 + row * 16 + ch * 4];
        return {(c[0] & 0x0F) << 8 | c[1], (c[0] & 0xF0) | (c[2] >> 4), c[2] & 0x0F, c[3]};
    }
};

const ParsedModule& module() {
    static const ParsedModule m = [] {
        ParsedModule p;
        std::ifstream in(kModule, std::ios::binary);
        p.bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (p.bytes.size() < 1084) return p;
        auto word = [&](size_t at) { return size_t(p.bytes[at] << 8 | p.bytes[at + 1]); };
        auto text = [&](size_t at, size_t n) {
            std::string s(p.bytes.begin() + long(at), p.bytes.begin() + long(at + n));
            return s.substr(0, s.find('\0'));
        };
        p.title = text(0, 20);
        for (int i = 0; i < 31; ++i) {
            size_t h = 20 + 30 * size_t(i);
            p.samples.push_back({text(h, 22), word(h + 22) * 2, p.bytes[h + 24] & 15, p.bytes[h + 25], word(h + 26) * 2,
                                 word(h + 28) * 2});
        }
        p.songLength = p.bytes[950];
        p.restart = p.bytes[951];
        for (int i = 0; i < 128; ++i) {
            p.order.push_back(p.bytes[952 + i]);
            p.patterns = std::max(p.patterns, p.bytes[952 + i] + 1);
        }
        size_t at = 1084 + size_t(p.patterns) * 1024;
        for (auto& s : p.samples) {
            p.sampleData.push_back(at);
            at += s.length;
        }
        return p;
    }();
    return m;
}

TEST(Module, HeaderNamesAFourChannelModuleThatFillsItsFile) {
    const ParsedModule& m = module();
    ASSERT_GE(m.bytes.size(), 1084u);
    EXPECT_EQ(m.title, "kestel2");
    EXPECT_EQ(std::string(m.bytes.begin() + 1080, m.bytes.begin() + 1084), "M.K.");
    size_t expected = 1084 + size_t(m.patterns) * 1024;
    for (const auto& s : m.samples) expected += s.length;
    EXPECT_EQ(m.bytes.size(), expected);
}

TEST(Module, SongUsesEveryPatternAndRestartsAfterTheCues) {
    const ParsedModule& m = module();
    ASSERT_GT(m.songLength, 5);
    // Entries 0..4 carry the scenes' cues; the loop must leave them out.
    EXPECT_GE(m.restart, 5);
    EXPECT_LT(m.restart, m.songLength);
    std::set<int> used(m.order.begin(), m.order.begin() + m.songLength);
    EXPECT_EQ(int(used.size()), m.patterns) << "every stored pattern is played";
    for (int i = m.songLength; i < 128; ++i) EXPECT_EQ(m.order[size_t(i)], 0);
}

TEST(Module, SamplesAreMadeToPlayCleanly) {
    const ParsedModule& m = module();
    int named = 0;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const SampleHeader& s = m.samples[i];
        if (s.length == 0) continue;
        ++named;
        SCOPED_TRACE(s.name);
        EXPECT_LE(s.volume, 64);
        EXPECT_EQ(s.finetune, 0);
        const uint8_t* d = &m.bytes[m.sampleData[i]];
        if (s.loopLength > 2) {
            EXPECT_LE(s.loopStart + s.loopLength, s.length);
        } else {
            // A sample that plays once stops on its last value, which the card
            // then holds: it must end, and begin, in silence.
            EXPECT_EQ(d[0], 0);
            EXPECT_EQ(d[s.length - 1], 0);
        }
    }
    EXPECT_GE(named, 10);
}

TEST(Module, SustainedInstrumentsLoopAndStruckOnesDoNot) {
    std::map<std::string, bool> loops;
    for (const auto& s : module().samples)
        if (s.length) loops[s.name] = s.loopLength > 2;
    for (const char* sustained : {"bass", "lead", "pad minor", "pad major", "chip"}) EXPECT_TRUE(loops[sustained]) << sustained;
    for (const char* struck : {"kick", "snare", "closed hat", "open hat", "crash", "tom", "bell"})
        EXPECT_FALSE(loops.at(struck)) << struck;
}

TEST(Module, SongExercisesThePlayersEffects) {
    const ParsedModule& m = module();
    std::set<std::string> seen;
    for (int i = 0; i < m.songLength; ++i)
        for (int row = 0; row < 64; ++row)
            for (int ch = 0; ch < 4; ++ch) {
                auto c = m.cell(m.order[size_t(i)], row, ch);
                if (c.effect == 0 && c.param == 0) continue;
                char name[8];
                if (c.effect == 0xE)
                    std::snprintf(name, sizeof name, "E%X", c.param >> 4);
                else if (c.effect == 0xF)
                    std::snprintf(name, sizeof name, c.param < 32 ? "speed" : "tempo");
                else
                    std::snprintf(name, sizeof name, "%X", c.effect);
                seen.insert(name);
            }
    for (const char* e : {"0", "1", "2", "3", "4", "5", "6", "9", "A", "C", "D", "E9", "EC", "ED", "EE", "speed", "tempo"})
        EXPECT_TRUE(seen.count(e)) << "effect " << e << " unused";
}

// The song as the presentation's player plays it, tick by tick.
struct Playback {
    modrender::Result result;
    std::vector<std::pair<double, int>> orderStarts;  // seconds, order entry
    int64_t peak = 0;
    size_t clipped = 0;
    double sumSquares = 0;
    size_t frames = 0;
};

class Meter final : public machine::AudioSink {
public:
    explicit Meter(Playback& p) : p_(p) {}
    void audio(const int16_t* lr, size_t frames, double) override {
        for (size_t i = 0; i < frames * 2; ++i) {
            int64_t v = lr[i];
            p_.peak = std::max(p_.peak, v < 0 ? -v : v);
            p_.clipped += v == 32767 || v == -32768;
            p_.sumSquares += double(v) * double(v);
        }
        p_.frames += frames;
    }

private:
    Playback& p_;
};

const Playback& playback() {
    static const Playback pb = [] {
        Playback p;
        Meter meter(p);
        modrender::Request r;
        r.modulePath = kModule;
        r.loops = 1;
        r.audio = &meter;
        int last = -1;
        double seconds = 0;
        uint64_t lastTick = 0;
        r.onTick = [&](const modrender::TickState& s) {
            // Ticks come at tempo x 2 / 5 a second.
            seconds += double(s.tick - lastTick) / double(s.tempo * 2 / 5);
            lastTick = s.tick;
            if (s.order != last) p.orderStarts.push_back({seconds, s.order});
            last = s.order;
        };
        p.result = modrender::render(r);
        return p;
    }();
    return pb;
}

double startOf(int entry) {
    for (auto [t, o] : playback().orderStarts)
        if (o == entry) return t;
    return -1;
}

// One render of the whole song serves every check, since it is the slow part.
TEST(ModulePlayback, PlaysTwoMinutesWithItsCuesInPlacePeakingNearFullScaleWithoutClipping) {
    const Playback& p = playback();
    ASSERT_TRUE(p.result.played) << p.result.error;
    EXPECT_EQ(p.result.loadStatus, 0);
    EXPECT_EQ(p.result.loopsCompleted, 1);
    EXPECT_TRUE(p.result.warning.empty()) << p.result.warning;
    EXPECT_GE(p.result.seconds, 120.0);
    EXPECT_LE(p.result.seconds, 180.0);

    // The title wipe takes 320 frames (4.57 s) from the player's start; the
    // fade, the black pause and the rise after entry 2 begins take about
    // 3.6 s. Each cue should come a little after its scene is ready.
    double entry2 = startOf(2), entry4 = startOf(4);
    EXPECT_GT(entry2, 4.57 + 0.5);
    EXPECT_LT(entry2, 4.57 + 3.0);
    EXPECT_GT(entry4 - entry2, 3.6 + 0.5);
    EXPECT_LT(entry4 - entry2, 3.6 + 4.0);

    ASSERT_GT(p.frames, 0u);
    EXPECT_EQ(p.clipped, 0u);
    EXPECT_LT(p.peak, 32767);
    EXPECT_GT(p.peak, 32767 * 7 / 10);  // within 3 dB of full scale
    double rms = std::sqrt(p.sumSquares / double(p.frames * 2));
    EXPECT_GT(rms, 32767 * 0.1);  // a full mix, not a whisper
}

}  // namespace
