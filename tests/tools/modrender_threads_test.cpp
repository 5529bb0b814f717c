// The blocks a render's stages hand on: what the card writes in place is
// kept as written, and room it does not use is given back.
#include <gtest/gtest.h>

#include <vector>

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
