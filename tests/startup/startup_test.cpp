// The program's spine, watched from outside: what it prints, what it leaves
// in the machine, and how it ends.
#include <gtest/gtest.h>

#include <vector>

#include "startup/startup.h"
#include "tests/support/harness.h"

namespace {

const std::string kBanner = "TEST BANNER\r\n\r\n";
const std::string kVgaFound = "\xFE VGA found\r\n";
const std::string kVgaMissing = "Sorry, you need a VGA-card to watch this!\r\n";
const std::string kCardMissing = "\xFE Gravis UltraSound NOT found!\r\n";

// A display code for the machine to report, and whether the program should accept it and go on.
struct DisplayCase {
    uint8_t code;
    bool vga;
};

class DisplayCode : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCode, OnlyVgaAndMcgaCodesLetThePresentationRun) {
    // The code is set in the options before the machine is built, and the program then finds it
    // when it looks for a display.
    machine::MachineOptions o = k2test::pcOptions();
    o.displayCode = GetParam().code;
    machine::Machine m(o);
    machine::RunResult r = k2test::runPresentation(m, 60, k2test::escapeEverywhere());
    EXPECT_EQ(r.end, machine::RunEnd::Kind::Exited) << r.message;
    EXPECT_EQ(r.exitCode, 0);
    if (GetParam().vga) {
        // Only the start of the output is compared, since an accepted display lets the program go
        // on and print more.
        EXPECT_EQ(m.consoleText().substr(0, kBanner.size() + kVgaFound.size()), kBanner + kVgaFound);
    } else {
        // Nothing was changed, so the program ends right after the message.
        EXPECT_EQ(m.consoleText(), kBanner + kVgaMissing);
        EXPECT_EQ(m.pic().mask(), 0xB8);
        // A tenth of a second in timer ticks. A 50-frame wait at about 70 frames a second takes
        // some 0.7 seconds, so this also shows that no such wait came before the exit.
        EXPECT_LT(m.now(), machine::kPitHz / 10);
    }
}

// 6 and 13 are the nearest codes on either side of the accepted ones, so a range check that is off
// by one at either end fails here.
INSTANTIATE_TEST_SUITE_P(Codes, DisplayCode,
                         testing::Values(DisplayCase{0, false}, DisplayCase{6, false}, DisplayCase{7, true},
                                         DisplayCase{8, true}, DisplayCase{9, true}, DisplayCase{12, true},
                                         DisplayCase{13, false}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

TEST(StartUp, PrintsTheBannerAndStatusLinesFiftyFramesApart) {
    machine::Machine m(k2test::pcOptions());
    // Stores each console byte with the retrace count at which it was printed, so a byte's index
    // here is its offset in the console text.
    struct Stamp : machine::ConsoleSink {
        machine::Machine* m;
        std::vector<std::pair<uint8_t, uint64_t>> bytes;
        void console(uint8_t c) override { bytes.emplace_back(c, m->vga().retraces()); }
    } stamp;
    stamp.m = &m;
    m.setConsoleSink(&stamp);
    machine::RunResult r = k2test::runPresentation(m, 60, k2test::escapeEverywhere());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(m.consoleText(), kBanner + kVgaFound + kCardMissing);
    uint64_t vgaLine = stamp.bytes[kBanner.size()].second;
    uint64_t cardLine = stamp.bytes[kBanner.size() + kVgaFound.size()].second;
    EXPECT_EQ(cardLine - vgaLine, 50u);
}

TEST(StartUp, MasksTheKeyboardForTheScenesAndOpensEveryLineAtTheEnd) {
    machine::Machine m(k2test::pcOptions());
    std::vector<uint16_t> maskWrites;
    std::vector<machine::Dos::Block> arenaWhenMasked;
    m.setPortWriteObserver([&](uint16_t port, uint16_t value, bool) {
        if (port != 0x21) return;
        maskWrites.push_back(value);
        // The arena is copied while the program still runs, because DOS frees a program's memory
        // when it exits.
        if (value == 0x7A) arenaWhenMasked = m.dos().arena();
    });
    machine::RunResult r = k2test::runPresentation(m, 60, k2test::escapeEverywhere());
    EXPECT_EQ(r.exitCode, 0);
    // Comparing the whole list also rules out further writes to the mask port and the reverse
    // order.
    EXPECT_EQ(maskWrites, (std::vector<uint16_t>{0x7A, 0x00}));
    EXPECT_EQ(m.pic().mask(), 0x00);
    // Text mode 3 at the exit, set through the BIOS.
    EXPECT_EQ(m.memoryByte(0x449), 0x03);
    EXPECT_TRUE(m.vga().textMode());

    // The program's block was shrunk to prefix, image and stack.
    uint16_t psp = m.dos().pspSegment();
    // Rounds up to whole paragraphs of 16 bytes: an image of 33 bytes takes (33 + 15) / 16 = 3.
    uint32_t imageParagraphs = (kestel::layoutImage("TEST BANNER").size + 15) / 16;
    bool found = false;
    for (const auto& b : arenaWhenMasked) {
        // A memory control block fills the paragraph just before the memory it describes, so the
        // program's block is the one whose control block lies right below the PSP.
        if (b.mcb + 1 == psp) {
            found = true;
            // 16 paragraphs are the 256-byte prefix and 144 are 2304 bytes of stack.
            EXPECT_EQ(b.paragraphs, imageParagraphs + 16 + 144 + 1);
        }
    }
    EXPECT_TRUE(found);
}

TEST(StartUp, TwoRunsPrintAndShowTheSame) {
    auto once = [] {
        machine::Machine m(k2test::pcOptions());
        // Keeps one frame in seven. A difference confined to the frames between shows up only if
        // it also changes the console text or the final time.
        k2test::FrameGrabber grab([](uint64_t i) { return i % 7 == 0; });
        m.setFrameSink(&grab);
        k2test::runPresentation(m, 60, k2test::escapeEverywhere());
        std::vector<uint8_t> all;
        for (const auto& f : grab.frames) all.insert(all.end(), f.rgb.begin(), f.rgb.end());
        return std::make_tuple(m.consoleText(), all, m.now());
    };
    auto a = once(), b = once();
    EXPECT_EQ(std::get<0>(a), std::get<0>(b));
    EXPECT_EQ(std::get<2>(a), std::get<2>(b));
    EXPECT_TRUE(std::get<1>(a) == std::get<1>(b));
    // Two empty captures would compare equal too, so this makes sure that frames were really
    // compared.
    EXPECT_FALSE(std::get<1>(a).empty());
}

TEST(FadeOutMusic, FromSilenceItWaitsOneRetraceThenStopsThePlayer) {
    struct Case {
        uint16_t volume;
        uint64_t retraces;
    };
    // A fade from volume v takes v + 1 retraces, one for each step down and one more at zero: 3
    // gives 4, and 0 still gives 1.
    for (Case c : {Case{0, 1}, Case{64, 65}, Case{3, 4}}) {
        machine::Machine m(k2test::pcOptions());
        uint64_t frames = 0;
        // These start with values the checks below reject, so a body that never ran can't pass.
        bool stillRunning = true;
        uint16_t volumeAfter = 1;
        k2test::runRoutine(m, [&](kestel::Presentation& p) {
            // As a started player leaves things: the BIOS's handler saved.
            p.startup.gusMissing = 0;
            p.player.running = true;
            p.player.savedTimerHandler = m.vector(8);
            p.player.masterVolume = c.volume;
            // Counted inside the routine, around the call alone, so that retraces during start-up
            // and exit don't add to the result.
            uint64_t before = m.vga().retraces();
            kestel::fadeOutMusic(p);
            frames = m.vga().retraces() - before;
            stillRunning = p.player.running;
            volumeAfter = p.player.masterVolume;
        });
        EXPECT_EQ(frames, c.retraces) << c.volume;
        EXPECT_EQ(volumeAfter, 0);
        EXPECT_FALSE(stillRunning);
    }
}

TEST(FadeOutMusic, WithoutACardDoesNothing) {
    machine::Machine m(k2test::pcOptions());
    // Starts at 1, so only the measurement itself can make it zero.
    machine::Tick spent = 1;
    k2test::runRoutine(m, [&](kestel::Presentation& p) {
        p.startup.gusMissing = 1;
        // With a card this volume would take 65 retraces to fade, so zero ticks shows that the
        // call returned without waiting at all.
        p.player.masterVolume = 64;
        machine::Tick t = m.now();
        kestel::fadeOutMusic(p);
        spent = m.now() - t;
    });
    EXPECT_EQ(spent, 0u);
}

}  // namespace
