// The card's ports and registers, and its output timeline.
#include <gtest/gtest.h>

#include <vector>

#include "tests/machine/gus/rig.h"
#include "tests/support/bare.h"

using gustest::Rig;

struct ResetCase {
    std::vector<uint8_t> writes;
    uint8_t readsBack;
};

class ResetRegister : public ::testing::TestWithParam<ResetCase> {};

// The enables hold only while the card runs, and not on the write that
// lets it run.
TEST_P(ResetRegister, EnablesAreForcedOffInResetAndOnLeavingIt) {
    Rig rig;
    for (uint8_t w : GetParam().writes) rig.write8(0x4C, w);
    EXPECT_EQ(rig.read8(0x4C), GetParam().readsBack);
    EXPECT_EQ(rig.card.resetRegister(), GetParam().readsBack);
    rig.out8(0x103, 0x4C);
    EXPECT_EQ(rig.in8(0x104), GetParam().readsBack) << "the low data port shows the same byte";
}

INSTANTIATE_TEST_SUITE_P(Card, ResetRegister,
                         ::testing::Values(ResetCase{{}, 0x00}, ResetCase{{0x06}, 0x00}, ResetCase{{0x07}, 0x01},
                                           ResetCase{{0x07, 0x07}, 0x07}, ResetCase{{0x01, 0x03}, 0x03},
                                           ResetCase{{0x07, 0x07, 0x06}, 0x00}, ResetCase{{0x01, 0x05}, 0x05},
                                           ResetCase{{0x01, 0xFF}, 0x07}));

TEST(DataPorts, ByteWriteAtLowPortOnlyLatchesUntilTheHighByteComes) {
    Rig rig;
    rig.voice(4);
    rig.out8(0x103, 0x01);
    rig.out8(0x104, 0x34);
    EXPECT_EQ(rig.card.voice(4).frequency, 0) << "nothing happens on the low byte alone";
    rig.out8(0x105, 0x12);
    EXPECT_EQ(rig.card.voice(4).frequency, 0x1234);
    // The latch outlives a change of register: the next high byte uses it.
    rig.out8(0x103, 0x09);
    rig.out8(0x105, 0xE5);
    EXPECT_EQ(rig.card.voice(4).volume, 0xE53);
    rig.out16(0x104, 0xABCD);
    EXPECT_EQ(rig.card.voice(4).volume, 0xABC);
    EXPECT_EQ(rig.read16(0x89), 0xABCF) << "bits the card does not keep read back as 1";
}

TEST(DataPorts, VoiceSelectUsesFiveBitsAndRegistersKeepTheirOwnVoice) {
    Rig rig;
    for (uint8_t v = 0; v < 32; ++v) {
        rig.voice(uint8_t(v | 0xE0));
        rig.write8(0x0C, uint8_t(v & 0x0F));
        rig.write16(0x01, uint16_t(v * 64));
    }
    for (uint8_t v = 0; v < 32; ++v) {
        EXPECT_EQ(rig.card.voice(v).pan, v & 0x0F);
        EXPECT_EQ(rig.card.voice(v).frequency, v * 64);
    }
    EXPECT_EQ(rig.in8(0x000), 0xFF) << "the mix control cannot be read";
}

struct VoicesCase {
    uint8_t written;
    unsigned active;
    uint8_t readsBack;
};

class ActiveVoices : public ::testing::TestWithParam<VoicesCase> {};

TEST_P(ActiveVoices, SetTheOutputRate) {
    const VoicesCase c = GetParam();
    Rig rig;
    rig.powerUp();
    rig.write8(0x0E, c.written);
    EXPECT_EQ(rig.card.activeVoices(), c.active);
    EXPECT_EQ(rig.read8(0x8E), c.readsBack);
    size_t before = rig.sink.frames();
    rig.clock.now += machine::kPitHz;  // one second
    rig.card.catchUp();
    EXPECT_EQ(rig.sink.frames() - before, 617400u / c.active);
    EXPECT_DOUBLE_EQ(rig.sink.rate, 617400.0 / c.active);
}

INSTANTIATE_TEST_SUITE_P(Card, ActiveVoices,
                         ::testing::Values(VoicesCase{0xD3, 20, 0xF3}, VoicesCase{0x13, 20, 0xF3},
                                           VoicesCase{0x0D, 14, 0xED}, VoicesCase{0x1F, 32, 0xFF},
                                           VoicesCase{0x05, 14, 0xE5},  // fewer than 14 act as 14
                                           VoicesCase{0xCF, 16, 0xEF}));

// However often and at whatever moments the card is asked to catch up, the
// frames by tick t are floor((t - epoch) x 617400 / (N x 1193182)).
TEST(Timeline, FramesNeverDriftAndARateChangeStartsAfresh) {
    Rig rig;
    rig.powerUp(20);
    const machine::Tick epoch = rig.clock.now;
    auto due = [](machine::Tick ticks, unsigned n) {
        return uint64_t((unsigned __int128)ticks * 617400 / (uint64_t(n) * machine::kPitHz));
    };
    uint64_t start = rig.card.framesRendered();
    uint64_t seed = 12345;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        rig.clock.now += 1 + (seed >> 33) % 4000;
        rig.card.catchUp();
        ASSERT_EQ(rig.card.framesRendered() - start, due(rig.clock.now - epoch, 20));
    }
    ASSERT_EQ(rig.sink.frames(), rig.card.framesRendered());
    const machine::Tick rebased = rig.clock.now;
    rig.write8(0x0E, 0xC0 | 31);
    start = rig.card.framesRendered();
    for (int i = 0; i < 1000; ++i) {
        rig.clock.now += 977;
        rig.in8(0x006);  // any port access catches up first
        ASSERT_EQ(rig.card.framesRendered() - start, due(rig.clock.now - rebased, 32));
    }
    // Writing the same count again leaves the timeline alone.
    rig.clock.now += 500;
    rig.write8(0x0E, 0xC0 | 31);
    EXPECT_EQ(rig.card.framesRendered() - start, due(rig.clock.now - rebased, 32));
}

TEST(Timeline, MachineHandsTheCardsOutputToItsSinkAtEveryRetrace) {
    machine::MachineOptions o;
    o.gusPresent = true;
    machine::Machine m(o);
    gustest::CapturingSink sink;
    m.setAudioSink(&sink);
    const uint64_t before = m.gus()->framesRendered();
    auto due = [](machine::Tick t) { return uint64_t((unsigned __int128)t * 617400 / (14ull * machine::kPitHz)); };
    // Nothing touches the card, so only the retraces bring its output out.
    std::vector<std::pair<machine::Tick, size_t>> seen;
    for (machine::Tick t = 20000; t <= 80000; t += 20000) m.callAt(t, [&, t] { seen.push_back({t, sink.frames()}); });
    auto r = k2test::runBare(m, [](pc::Pc& pc) {
        k2test::delayCycles(pc, 100000);
    });
    ASSERT_EQ(r.end, machine::RunEnd::Kind::Exited) << r.message;
    // A card held in reset since power-on sends silence at 44,100 Hz.
    EXPECT_DOUBLE_EQ(sink.rate, 44100.0);
    EXPECT_EQ(m.gus()->framesRendered(), due(m.now()));
    EXPECT_EQ(sink.frames(), m.gus()->framesRendered() - before);
    ASSERT_EQ(seen.size(), 4u);
    for (auto [t, frames] : seen) {
        EXPECT_GT(frames + before, 0u);
        EXPECT_LE(frames + before, due(t));
        EXPECT_LT(due(t) - (frames + before), 630u) << "at most one frame period behind, at tick " << t;
    }
    for (int16_t s : sink.samples) ASSERT_EQ(s, 0);
}

struct MemoryCase {
    uint32_t installed;
    bool mirror;
    uint32_t address;
    bool stores;
};

class OnBoardMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(OnBoardMemory, StoresOnlyWhereInstalled) {
    const MemoryCase c = GetParam();
    machine::Gf1Config config;
    config.memoryBytes = c.installed;
    config.mirror64k = c.mirror;
    Rig rig(config);
    rig.poke(c.address, 0x5A);
    EXPECT_EQ(rig.peek(c.address), c.stores ? 0x5A : 0x00);
    EXPECT_EQ(rig.card.dram(c.address), c.stores ? 0x5A : 0x00);
    if (!c.mirror) {
        EXPECT_EQ(rig.peek(c.address ^ 0x10000), 0x00) << "no other address sees the byte";
    } else {
        EXPECT_EQ(rig.peek(c.address ^ 0x10000), 0x5A) << "the faulty card repeats every 64 KB";
    }
}

INSTANTIATE_TEST_SUITE_P(Card, OnBoardMemory,
                         ::testing::Values(MemoryCase{256u << 10, false, 0x3FFFF, true},
                                           MemoryCase{256u << 10, false, 0x40000, false},
                                           MemoryCase{512u << 10, false, 0x7FFFF, true},
                                           MemoryCase{512u << 10, false, 0x80000, false},
                                           MemoryCase{1u << 20, false, 0xFFFFF, true},
                                           MemoryCase{1u << 20, false, 0x10000, true},
                                           MemoryCase{1u << 20, true, 0x00010, true}));

TEST(OnBoardMemory, AddressHighRegisterUsesItsLowFourBits) {
    Rig rig;
    rig.write16(0x43, 0x2345);
    rig.write8(0x44, 0xF1);
    rig.out8(0x107, 0x77);
    EXPECT_EQ(rig.card.dram(0x12345), 0x77);
}

// Reset holds the voices where they are; it does not clear them.
TEST(Reset, HoldsTheVoicesWithoutClearingThem) {
    Rig rig;
    rig.powerUp(14);
    rig.play(2, 0x1000, 0x2000, 0x400, 0x08, 0xE000, 5);
    rig.runFrames(100);
    rig.voice(2);
    uint32_t at = rig.readPosition();
    EXPECT_EQ(at, (0x1000u + 100) << 9);
    rig.write8(0x4C, 0x00);
    rig.runFrames(100);
    EXPECT_EQ(rig.readPosition(), at);
    EXPECT_EQ(rig.card.voice(2).pan, 5);
    EXPECT_EQ(rig.card.voice(2).volume, 0xE00);
    EXPECT_TRUE(rig.card.voice(2).running());
    rig.write8(0x4C, 0x01);
    rig.runFrames(10);
    EXPECT_EQ(rig.readPosition(), at + (10u << 9));
}

TEST(VoiceInterrupt, EndOfAOneShotRaisesItAndRegister8FAcknowledgesIt) {
    Rig rig;
    rig.powerUp(14);
    rig.play(6, 0x1000, 0x1004, 0x400, 0x20);  // one-shot with its interrupt enabled
    rig.runFrames(3);
    EXPECT_EQ(rig.in8(0x006) & 0x60, 0x00);
    rig.runFrames(3);
    EXPECT_EQ(rig.in8(0x006) & 0x60, 0x20) << "wavetable interrupt";
    EXPECT_EQ(rig.read8(0x8F), 0x20 | 0x40 | 6) << "bit 7 clear: voice 6's wavetable interrupt";
    EXPECT_EQ(rig.read8(0x8F), 0xFF) << "nothing more pending";
    // Without the enable in the reset register the status port does not show it.
    rig.runFrames(1);
    rig.write8(0x4C, 0x03);
    EXPECT_EQ(rig.in8(0x006) & 0x60, 0x00);
    // Writing the enable without the pending bit clears it.
    rig.voice(6);
    rig.write8(0x00, 0x21);
    EXPECT_EQ(rig.read8(0x80), 0x21);
}

// A store into on-board memory reaches the output at its own tick when a voice
// sounds that byte; one that no voice can sound leaves the output to be made
// later, all the same.
TEST(OnBoardMemory, AStoreSoundsFromItsOwnTickWhereAVoiceSitsOnIt) {
    Rig rig;
    rig.powerUp(14);
    rig.voice(3);
    rig.position(0x0A, 0x3000u << 9);  // halted over a byte that holds 0
    rig.write16(0x09, 0xFFF0);
    rig.write8(0x0C, 0);
    rig.runFrames(50);
    rig.clock.now += 2000;
    const uint64_t rendered = rig.card.framesRendered();
    rig.poke(0x5000, 0x55);
    EXPECT_EQ(rig.card.framesRendered(), rendered) << "a byte nobody sounds";
    rig.poke(0x3000, 100);
    const uint64_t from = rig.card.framesRendered();
    EXPECT_GT(from, rendered) << "the output caught up to the store first";
    rig.runFrames(50);
    ASSERT_EQ(rig.sink.frames(), from + 50);
    for (size_t i = 0; i < rig.sink.frames(); ++i) {
        if (i < from) EXPECT_EQ(rig.sink.left(i), 0) << i;
        else EXPECT_EQ(rig.sink.left(i), rig.sink.left(from)) << i;
    }
    EXPECT_GT(rig.sink.left(from), 1000);
}

TEST(OnBoardMemory, WhileAVoiceMovesEveryStoreWaitsForTheOutput) {
    Rig rig;
    rig.powerUp(14);
    rig.play(1, 0x1000, 0x2000, 0x0000, 0x00);  // moving at frequency 0
    rig.runFrames(10);
    rig.clock.now += 2000;
    const uint64_t rendered = rig.card.framesRendered();
    rig.poke(0x7000, 0x55);
    EXPECT_GT(rig.card.framesRendered(), rendered);
}

// A halted voice at a fixed volume makes the same on every frame; whatever
// changes what it makes is heard from the next frame on: its own registers,
// a store under it while the card is held in reset, one made while it was
// left out of the active voices, and a mute.
TEST(HaltedVoice, SoundsWhatChangedUnderItFromTheNextFrame) {
    struct Case {
        const char* name;
        void (*change)(Rig&);
        int16_t after;  // its left side once the change is heard
    };
    // (50 * 256) * 511 >> 9 at full volume (mantissa 255, exponent 15), hard left.
    constexpr int16_t kBefore = 12775;
    const Case kCases[] = {
        {"its volume", [](Rig& rig) { rig.voice(20); rig.write16(0x09, 0xEFF0); }, 6387},
        {"its position",
         [](Rig& rig) {
             rig.poke(0x3100, 100);
             rig.voice(20);
             rig.position(0x0A, 0x3100u << 9);
         },
         25550},
        {"a store in reset",
         [](Rig& rig) {
             rig.write8(0x4C, 0x00);
             rig.runFrames(20);
             rig.poke(0x3000, 100);
             rig.write8(0x4C, 0x01);
             rig.write8(0x4C, 0x07);
         },
         25550},
        {"muting it", [](Rig& rig) { rig.card.setMutedVoices(1u << 20); }, 0},
        {"muting it and back", [](Rig& rig) {
             rig.card.setMutedVoices(1u << 20);
             rig.runFrames(600);
             rig.card.setMutedVoices(0);
         },
         kBefore},
        {"a store while left out",
         [](Rig& rig) {
             rig.write8(0x0E, 0xC0 | 13);  // 14 voices: voice 20 is not among them
             rig.runFrames(20);
             rig.poke(0x3000, 100);
             rig.write8(0x0E, 0xC0 | 31);
         },
         25550},
    };
    for (const Case& c : kCases) {
        Rig rig;
        rig.powerUp(32);
        rig.poke(0x3000, 50);
        rig.voice(20);
        rig.position(0x0A, 0x3000u << 9);
        rig.write16(0x09, 0xFFF0);
        rig.write8(0x0C, 0);
        rig.runFrames(600);  // over more than one block: what it makes is known
        ASSERT_EQ(rig.sink.left(rig.sink.frames() - 1), kBefore) << c.name;
        c.change(rig);
        const size_t from = rig.sink.frames();
        rig.runFrames(600);
        EXPECT_EQ(rig.sink.left(from), c.after) << c.name;
        EXPECT_EQ(rig.sink.left(rig.sink.frames() - 1), c.after) << c.name;
    }
}
