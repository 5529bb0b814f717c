// The renderer against the card's datapath taken one frame at a time, over
// millions of random voice states: halted and moving, looping both ways,
// rolling over, on, beyond and between their bounds, at frequency 0, at
// volume 0 over negative samples, ramping at every rate. Output and voice
// state must agree bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>
#include <vector>

#include "tests/machine/gus/frame_by_frame.h"

namespace {

using machine::gf1::Voice;

std::string describe(const Voice& v) {
    std::ostringstream s;
    s << std::hex << "control " << unsigned(v.control) << " frequency " << v.frequency << " start " << v.start
      << " end " << v.end << " position " << v.position << " rate " << unsigned(v.rampRate) << " ramp "
      << unsigned(v.rampStart) << ".." << unsigned(v.rampEnd) << " volume " << v.volume << " pan " << unsigned(v.pan)
      << " ramp control " << unsigned(v.rampControl);
    return s.str();
}

bool same(const Voice& a, const Voice& b) {
    return a.control == b.control && a.frequency == b.frequency && a.start == b.start && a.end == b.end &&
           a.position == b.position && a.rampRate == b.rampRate && a.rampStart == b.rampStart &&
           a.rampEnd == b.rampEnd && a.volume == b.volume && a.pan == b.pan && a.rampControl == b.rampControl;
}

class VoiceMaker {
public:
    explicit VoiceMaker(uint64_t seed) : rng_(seed) {}

    uint32_t below(uint32_t n) { return uint32_t(rng_() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }

    Voice make() {
        using namespace machine::gf1;
        Voice v;
        v.control = uint8_t(below(256));
        if (chance(50)) v.control &= uint8_t(~(kStopped | kStop));  // most voices move
        v.rampControl = uint8_t(below(256));
        if (chance(40)) v.rampControl |= kStopped;
        switch (below(5)) {
        case 0: v.frequency = 0; break;
        case 1: v.frequency = uint16_t(2 * (1 + below(8))); break;
        case 2: v.frequency = uint16_t(below(2048) & 0xFFFE); break;
        default: v.frequency = uint16_t(below(65536) & 0xFFFE); break;
        }
        const uint32_t increment = v.frequency >> 1;
        // Bounds around a random place, sometimes the wrong way round or equal.
        uint32_t base = below(1u << 29);
        uint32_t length = chance(10) ? 0 : below(chance(50) ? 4096 : 1u << 20);
        v.start = base & kBoundMask;
        v.end = (chance(10) ? base - length : base + length) & kBoundMask;
        // The position on, just inside, just beyond or far from a bound.
        uint32_t near = chance(50) ? v.start : v.end;
        int32_t offset;
        switch (below(6)) {
        case 0: offset = 0; break;
        case 1: offset = int32_t(below(3)) - 1; break;
        case 2: offset = int32_t(below(2 * increment + 3)) - int32_t(increment) - 1; break;
        case 3: offset = int32_t(below(64 * increment + 65)) - int32_t(32 * increment); break;
        default: offset = int32_t(below(1u << 22)) - (1 << 21); break;
        }
        v.position = (near + uint32_t(offset)) & kPositionMask;
        if (chance(10)) v.position = below(1u << 29);
        v.rampRate = uint8_t(below(256));
        v.rampStart = uint8_t(below(256));
        v.rampEnd = uint8_t(chance(70) ? std::max<uint32_t>(v.rampStart, below(256)) : below(256));
        switch (below(4)) {
        case 0: v.volume = 0; break;
        case 1: v.volume = uint16_t((uint32_t(chance(50) ? v.rampStart : v.rampEnd) << 4) + below(64) - 32) & 0xFFF; break;
        default: v.volume = uint16_t(below(4096)); break;
        }
        v.pan = uint8_t(below(16));
        return v;
    }

    size_t frames() {
        if (chance(10)) return machine::gf1::kMaxBlock;
        return 1 + below(chance(60) ? 16 : uint32_t(machine::gf1::kMaxBlock));
    }

    std::mt19937_64 rng_;
};

// The renderer's output for each frame, left and right interleaved as the
// frame-by-frame form gives it.
void renderInterleaved(Voice& v, unsigned number, const machine::gf1::SampleMemory& memory, uint32_t frame0,
                       size_t frames, int32_t* acc) {
    std::array<int32_t, machine::gf1::kMaxBlock> left{}, right{};
    machine::gf1::Accumulators out{left.data(), right.data()};
    machine::gf1::renderVoice(v, number, memory, frame0, frames, out);
    for (size_t i = 0; i < frames; ++i) {
        acc[2 * i] += left[i] + out.steady[0];
        acc[2 * i + 1] += right[i] + out.steady[1];
    }
}

// 1 MB of on-board memory: noise, runs of one value (negative ones too) and silence.
std::vector<uint8_t> sampleMemory(VoiceMaker& r) {
    std::vector<uint8_t> bytes(1u << 20);
    for (auto& b : bytes) b = uint8_t(r.below(256));
    for (int run = 0; run < 400; ++run) {
        uint32_t at = r.below(uint32_t(bytes.size()) - 4096), length = r.below(4096);
        uint8_t value = uint8_t(r.chance(30) ? 0 : r.chance(50) ? 0xFF : r.below(256));
        std::fill_n(bytes.begin() + at, length, value);
    }
    return bytes;
}

TEST(Datapath, TheRendererEqualsTheFrameByFrameFormOverMillionsOfVoices) {
    // With each width of vectors the renderer may take (where the processor
    // has it), the same voices.
    using machine::gf1::Vectors;
    for (Vectors widest : {Vectors::Avx512, Vectors::Avx2, Vectors::None}) {
        SCOPED_TRACE(testing::Message() << "vectors up to " << int(widest));
        machine::gf1::limitVectors(widest);
        VoiceMaker r(20261224);
        const std::vector<uint8_t> bytes = sampleMemory(r);
        constexpr int kVoices = 2'000'000;
        std::array<int32_t, 2 * machine::gf1::kMaxBlock> fast{}, plain{};
        int failures = 0;
        for (int n = 0; n < kVoices && failures < 5; ++n) {
            const machine::gf1::SampleMemory memory{bytes.data(), r.chance(20) ? 0xFFFFu : 0xFFFFFu};
            const Voice start = r.make();
            const unsigned number = r.below(32);
            const uint32_t frame0 = uint32_t(r.rng_());
            const size_t frames = r.frames();
            Voice a = start, b = start;
            fast.fill(0);
            plain.fill(0);
            renderInterleaved(a, number, memory, frame0, frames, fast.data());
            gustest::frame_by_frame::renderVoice(b, number, memory, frame0, frames, plain.data());
            bool sound = std::equal(fast.begin(), fast.begin() + long(2 * frames), plain.begin());
            if (sound && same(a, b)) continue;
            ++failures;
            ADD_FAILURE() << "voice " << n << ", " << frames << " frames from counter " << frame0 << ", number " << number
                          << ", memory mask " << std::hex << memory.mask << "\n  before: " << describe(start)
                          << "\n  fast:   " << describe(a) << "\n  plain:  " << describe(b)
                          << (sound ? "\n  (same sound)" : "\n  (different sound)");
        }
    }
    machine::gf1::limitVectors(machine::gf1::Vectors::Avx512);
}

// A voice carried from block to block, as the card renders it, for a long
// time: its state at every block boundary and all of its sound agree.
TEST(Datapath, VoicesAgreeBlockAfterBlock) {
    VoiceMaker r(7);
    const std::vector<uint8_t> bytes = sampleMemory(r);
    const machine::gf1::SampleMemory memory{bytes.data(), 0xFFFFFu};
    std::array<int32_t, 2 * machine::gf1::kMaxBlock> fast{}, plain{};
    for (int n = 0; n < 2000; ++n) {
        Voice a = r.make(), b = a;
        const unsigned number = r.below(32);
        uint32_t counter = uint32_t(r.rng_());
        for (int block = 0; block < 200; ++block) {
            const size_t frames = r.frames();
            fast.fill(0);
            plain.fill(0);
            renderInterleaved(a, number, memory, counter, frames, fast.data());
            gustest::frame_by_frame::renderVoice(b, number, memory, counter, frames, plain.data());
            counter += uint32_t(frames);
            ASSERT_TRUE(std::equal(fast.begin(), fast.begin() + long(2 * frames), plain.begin()))
                << "voice " << n << " block " << block << ": " << describe(b);
            ASSERT_TRUE(same(a, b)) << "voice " << n << " block " << block << "\n  fast:  " << describe(a)
                                    << "\n  plain: " << describe(b);
        }
    }
}

// The two traps by name: a voice at frequency 0 beyond its end crosses it on
// every frame without moving, and a voice at volume 0 over negative samples
// still gives -1.
TEST(Datapath, FrequencyZeroBeyondTheBoundAndVolumeZeroOverNegativeSamples) {
    using namespace machine::gf1;
    std::vector<uint8_t> bytes(1u << 20, 0x80);  // -128 everywhere
    const SampleMemory memory{bytes.data(), 0xFFFFFu};
    Voice v;
    v.control = kIrqEnable;  // moving, forward, one-shot
    v.rampControl = kStopped | kRollover;
    v.frequency = 0;
    v.start = 0x1000 << 9;
    v.end = 0x2000 << 9;
    v.position = (0x2000 << 9) + 0x40;
    v.volume = 0;
    v.pan = 7;
    std::array<int32_t, 2 * kMaxBlock> acc{};
    renderInterleaved(v, 0, memory, 0, 100, acc.data());
    EXPECT_EQ(v.position, (0x2000u << 9) + 0x40) << "did not move";
    EXPECT_TRUE(v.control & kIrqPending) << "crossed its end";
    EXPECT_TRUE(v.running()) << "rollover keeps it going";
    EXPECT_EQ(acc[0], -1);
    EXPECT_EQ(acc[2 * 99 + 1], -1);
}

}  // namespace
