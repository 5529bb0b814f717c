// The blocks a render's stages hand on: what the card writes in place is
// kept as written, and room it does not use is given back; and the stages on
// threads of their own give the sound of one thread.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/mod_writer.h"
#include "tools/modrender/render.h"
#include "tools/modrender/threads.h"

namespace {

struct Wide {
    std::vector<int32_t> samples;
    double rate;
};

// The blocks' frames and rates, read back as a stage after them reads them.
std::vector<Wide> readBack(const modrender::Blocks& b) {
    std::vector<Wide> out;
    for (const modrender::Blocks::Block& k : b.blocks) {
        if (!k.wide) {
            out.push_back({std::vector<int32_t>(b.narrow.begin() + std::ptrdiff_t(k.at),
                                                b.narrow.begin() + std::ptrdiff_t(k.at + 2 * k.frames)),
                           -k.rateHz});
            continue;
        }
        out.push_back({std::vector<int32_t>(b.wide.begin() + std::ptrdiff_t(k.at),
                                            b.wide.begin() + std::ptrdiff_t(k.at + 2 * k.frames)),
                       k.rateHz});
    }
    return out;
}

}  // namespace

TEST(ModrenderBlocks, RoomWrittenInPlaceIsKeptAndRoomNotUsedIsGivenBack) {
    const std::vector<int32_t> a = {1, -1, 2, -2, 3, -3}, b = {7, 8}, c = {40, 41, 42, 43};
    const std::vector<int16_t> n = {5, 6};
    // Each step: take room for `frames` and write `with` there, or add
    // `with` from elsewhere (after room for `frames`, or none), or add 16-bit frames.
    enum class Do { InPlace, Copy, Narrow };
    struct Step {
        Do what;
        size_t roomFrames;  // 0: none asked for
        const std::vector<int32_t>* with;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Wide> expected;
        size_t wideSamples;  // what `wide` holds in the end
    };
    const Case kCases[] = {
        {"in place", {{Do::InPlace, 3, &a}, {Do::InPlace, 1, &b}}, {{a, 1000}, {b, 1000}}, 8},
        {"copied", {{Do::Copy, 0, &a}, {Do::Copy, 0, &b}}, {{a, 1000}, {b, 1000}}, 8},
        {"room asked for, other samples added", {{Do::Copy, 3, &c}, {Do::InPlace, 1, &b}}, {{c, 1000}, {b, 1000}}, 6},
        {"room asked for twice", {{Do::Copy, 5, nullptr}, {Do::InPlace, 3, &a}}, {{a, 1000}}, 6},
        {"room given back to 16-bit frames", {{Do::InPlace, 2, &c}, {Do::Narrow, 2, nullptr}},
         {{c, 1000}, {{5, 6}, -1000}}, 4},
    };
    for (const Case& k : kCases) {
        modrender::Blocks blocks;
        for (const Step& s : k.steps) {
            int32_t* room = s.roomFrames ? blocks.room(s.roomFrames) : nullptr;
            switch (s.what) {
            case Do::InPlace:
                ASSERT_NE(room, nullptr);
                std::copy(s.with->begin(), s.with->end(), room);
                blocks.add(room, s.with->size() / 2, 1000);
                break;
            case Do::Copy:
                if (s.with) blocks.add(s.with->data(), s.with->size() / 2, 1000);
                break;
            case Do::Narrow: blocks.add(n.data(), 1, 1000); break;
            }
        }
        std::vector<Wide> got = readBack(blocks);
        ASSERT_EQ(got.size(), k.expected.size()) << k.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].samples, k.expected[i].samples) << k.name << ", block " << i;
            EXPECT_EQ(got[i].rate, k.expected[i].rate) << k.name << ", block " << i;
        }
        EXPECT_EQ(blocks.wide.size(), k.wideSamples) << k.name << ": room not used stays";
        size_t frames = 0;
        for (const Wide& w : k.expected) frames += w.samples.size() / 2;
        EXPECT_EQ(blocks.frames, frames) << k.name;
    }
}

TEST(ModrenderBlocks, RoomReadiedAheadHoldsABatchWithoutGrowing) {
    for (bool wide : {true, false}) {
        modrender::Blocks b;
        b.prepare(wide, 1000, 40);
        EXPECT_TRUE(b.blocks.empty());
        EXPECT_EQ(b.frames, 0u);
        EXPECT_TRUE(b.wide.empty() && b.narrow.empty());
        const void* samples = wide ? static_cast<const void*>(b.wide.data()) : b.narrow.data();
        const void* blocks = b.blocks.data();
        // Forty blocks of 25 frames, as the card gives them.
        const std::vector<int32_t> w(50, 7);
        const std::vector<int16_t> n(50, 7);
        for (int k = 0; k < 40; ++k) {
            if (wide) {
                int32_t* room = b.room(25);
                std::copy(w.begin(), w.end(), room);
                b.add(room, 25, 1000);
            } else {
                b.add(n.data(), 25, 1000);
            }
        }
        EXPECT_EQ(b.frames, 1000u);
        EXPECT_EQ(wide ? static_cast<const void*>(b.wide.data()) : b.narrow.data(), samples) << "no reallocation";
        EXPECT_EQ(b.blocks.data(), blocks);
    }
}

TEST(ModrenderBlocks, TheFirstBatchToFillTakesRoomReadiedAhead) {
    // The conveyor's thread readies room while it waits: the batch the card
    // fills first takes it, as long as nothing was written to it yet.
    size_t taken = 0;
    {
        modrender::Conveyor conveyor([&](const modrender::Blocks& b) { taken += b.frames; }, true);
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (conveyor.filling().wide.capacity() < 2 * modrender::Conveyor::kBatchFrames &&
               std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        modrender::Blocks& first = conveyor.filling();
        ASSERT_GE(first.wide.capacity(), 2 * modrender::Conveyor::kBatchFrames);
        const int32_t* readied = first.wide.data();
        int32_t* room = first.room(100);
        EXPECT_EQ(room, readied);
        std::fill(room, room + 200, 3);
        first.add(room, 100, 1000);
        EXPECT_EQ(&conveyor.filling(), &first) << "written to, it stays";
        conveyor.drain();
    }
    EXPECT_EQ(taken, 100u);
}

TEST(ModrenderSums, EveryHelperTakesEachJobOnceWhetherJobsComeCloseOrApart) {
    // Jobs back to back find the helpers still looking for the next; jobs a
    // while apart find them asleep. Either way each part runs once a job and
    // the caller returns only when all have.
    modrender::SumsBeside sums(3);
    ASSERT_EQ(sums.threads(), 3u);
    std::vector<int> runs(4, 0);
    for (int job = 1; job <= 3000; ++job) {
        sums.all([&](unsigned part) { ++runs[part]; });
        for (unsigned part = 0; part < 4; ++part) ASSERT_EQ(runs[part], job) << "part " << part;
        if (job % 300 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

namespace {

// The samples as they come, and nothing written anywhere.
class Kept final : public modrender::SoundWriter {
public:
    bool start(int rate, std::string&) override {
        rate_ = rate;
        return true;
    }
    bool started() const override { return rate_ > 0; }
    bool write(const int16_t* lr, size_t frames) override {
        samples.insert(samples.end(), lr, lr + 2 * frames);
        return true;
    }
    bool close(std::string&) override { return true; }
    void discard() override {}
    uint64_t frames() const override { return samples.size() / 2; }
    int rate() const override { return rate_; }
    std::string failure() const override { return ""; }
    std::vector<int16_t> samples;

private:
    int rate_ = 0;
};

struct Heard {
    std::vector<int16_t> samples;
    int64_t peak = 0, mixPeak = 0;
    uint64_t clipped = 0;
};

// A square wave on two channels, quiet for its first pattern (about eight
// seconds: two batches and more) and then, where `loud`, past 16 bits.
std::shared_ptr<const std::vector<uint8_t>> quietThen(bool loud) {
    k2test::ModFile m;
    k2test::ModSample s = k2test::sampleOf(k2test::squareWave(1000, 40, 127), 0, 64);
    s.loopLength = 500;
    m.samples.push_back(s);
    m.songLength = 2;
    m.orders[1] = 1;
    for (int ch : {0, 3}) {
        m.at(0, 0, ch) = k2test::ModCell{1, 428, 0xC, 0x08};
        m.at(1, 0, ch) = k2test::ModCell{1, 428, 0xC, uint8_t(loud ? 0x40 : 0x10)};
    }
    return std::make_shared<const std::vector<uint8_t>>(m.bytes());
}

Heard heard(const std::shared_ptr<const std::vector<uint8_t>>& song, double gain, bool threads) {
    Kept file;
    std::string error;
    EXPECT_TRUE(file.start(48000, error));
    std::optional<modrender::WriteOnThread> writer;
    if (threads) writer.emplace(file);
    modrender::SoundOutput sound(writer ? static_cast<modrender::SoundWriter&>(*writer) : file, 48000, gain);
    std::optional<modrender::MixOnThread> mixer;
    if (threads) mixer.emplace(sound);
    modrender::Request q;
    q.modulePath = "quiet-then-loud.mod";
    q.bytes = song;
    q.seconds = 11;
    q.audio = mixer ? static_cast<machine::AudioSink*>(&*mixer) : &sound;
    modrender::Result r = modrender::render(q);
    EXPECT_TRUE(r.played) << r.error;
    if (mixer) mixer->drain();
    EXPECT_TRUE(sound.finish(error)) << error;
    return {file.samples, sound.peak(), sound.mixPeak(), sound.clipped()};
}

}  // namespace

TEST(ModrenderStages, OnThreadsGiveTheSoundAndPeaksOfOneThread) {
    struct Case {
        const char* name;
        bool loud;
        double gain;
        bool cut;  // whether the mix passes 16 bits
    };
    const Case kCases[] = {
        {"within 16 bits", false, 1.0, false},
        {"past 16 bits after two batches", true, 1.0, true},
        {"past them with a gain", true, 0.8, true},
    };
    for (const Case& k : kCases) {
        auto song = quietThen(k.loud);
        Heard one = heard(song, k.gain, false), staged = heard(song, k.gain, true);
        ASSERT_GT(one.samples.size(), 48000u * 10) << k.name;
        EXPECT_TRUE(staged.samples == one.samples) << k.name;
        EXPECT_EQ(staged.peak, one.peak) << k.name;
        EXPECT_EQ(staged.mixPeak, one.mixPeak) << k.name;
        EXPECT_EQ(staged.clipped, one.clipped) << k.name;
        EXPECT_EQ(one.clipped > 0, k.cut) << k.name;
    }
}
