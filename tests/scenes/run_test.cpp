// The whole presentation from the first status line to the exit code, and the
// end it comes to when the closing scroller finds too little memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "host/run/autoplay.h"
#include "host/run/executable.h"
#include "host/run/keyscript.h"
#include "tests/scenes/watch.h"
#include "tests/support/harness.h"

namespace {

using namespace scenetest;

constexpr uint16_t kBiosSegment = 0xF000, kBiosTimerOffset = 0xFEA5;

// What the machine must be left like when the program has ended: as DOS and
// the BIOS want it back.
void expectMachineRestored(machine::Machine& m) {
    EXPECT_EQ(m.memoryByte(0x449), 0x03) << "text mode 3";
    EXPECT_TRUE(m.vga().textMode());
    EXPECT_EQ(m.pic().mask(), 0x00);
    EXPECT_EQ(m.vector(8), (pc::FarPtr{kBiosTimerOffset, kBiosSegment}));
    EXPECT_EQ(m.pit().divisor(), 65536u);
}

// Row `row` of the 80 x 25 text screen, trailing blanks dropped.
std::string textRow(const machine::Vga& vga, int row) {
    std::string s;
    for (int col = 0; col < 80; ++col) s.push_back(char(vga.planes()[0][size_t((row * 80 + col) * 2)]));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

TEST(WholeRun, WithoutTheCardRunsSilentlyToExitCodeZeroAndLeavesThePcAsItFoundIt) {
    machine::Machine m(k2test::pcOptions());
    Watch w(m);
    machine::RunResult r = runWatched(m, w, 60, k2test::escapeEverywhere());
    ASSERT_EQ(r.end, machine::RunEnd::Kind::Exited) << r.message;
    EXPECT_EQ(r.exitCode, 0);
    expectMachineRestored(m);
    EXPECT_EQ(m.consoleText(), "TEST BANNER\r\n\r\n\xFE VGA found\r\n\xFE Gravis UltraSound NOT found!\r\n");
    // No player took the timer: the BIOS kept counting all along, 18.2 a second.
    double seconds = machine::ticksToSeconds(m.now());
    EXPECT_NEAR(double(m.biosTickCount()), seconds * 1193182.0 / 65536.0, 2.0);
}

// How much memory the program keeps once it has shrunk its block, learnt from
// the start of a run.
uint32_t programEndBytes() {
    machine::Machine m(k2test::pcOptions());
    Watch w(m);
    uint32_t end = 0;
    w.probe = [&](const Shot&) {
        if (w.program && end == 0 && w.program->startup.blockParagraphs)
            end = (uint32_t(w.program->startup.pspSegment) + w.program->startup.blockParagraphs) * 16;
    };
    runWatched(m, w, 1.0);
    return end;
}

struct TooLittleMemory {
    const char* name;
    uint32_t spareBytes;       // free memory above the program's block
    int buffersAtTheAbort;     // how many of the scroller's blocks DOS gave
};

class ScrollerMemory : public ::testing::TestWithParam<TooLittleMemory> {};

TEST_P(ScrollerMemory, AFailedBufferEndsWithTheMemoryManagersScreenAndExitCodeZero) {
    uint32_t end = programEndBytes();
    ASSERT_GT(end, 0u);
    machine::MachineOptions o = k2test::pcOptions();
    o.conventionalBytes = end + GetParam().spareBytes;
    machine::Machine m(o);
    Watch w(m);
    // The abort opens the interrupt lines again: see what DOS holds then.
    int buffers = -1;
    m.setPortWriteObserver([&](uint16_t port, uint16_t value, bool) {
        if (port != 0x21 || value != 0 || buffers >= 0) return;
        buffers = 0;
        for (const auto& b : m.dos().arena())
            if (b.paragraphs == 0x1000 && b.owner == m.dos().pspSegment()) ++buffers;
    });
    machine::RunResult r = runWatched(m, w, 40, k2test::escapeEverywhere(40));
    ASSERT_EQ(r.end, machine::RunEnd::Kind::Exited) << r.message;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(buffers, GetParam().buffersAtTheAbort);
    const std::string abort = "Varrow's HeapManager v0.1\r\n\r\nError allocating memoryblock\r\nProgram aborted\r\n";
    const std::string& console = m.consoleText();
    ASSERT_GE(console.size(), abort.size());
    EXPECT_EQ(console.substr(console.size() - abort.size()), abort);
    expectMachineRestored(m);
    // And on the screen, which the mode set cleared first.
    EXPECT_EQ(textRow(m.vga(), 0), "Varrow's HeapManager v0.1");
    EXPECT_EQ(textRow(m.vga(), 1), "");
    EXPECT_EQ(textRow(m.vga(), 2), "Error allocating memoryblock");
    EXPECT_EQ(textRow(m.vga(), 3), "Program aborted");
}

// Every frame and every sample of an unattended run with the music, as digests.
struct RunDigest final : machine::FrameSink, machine::AudioSink {
    static uint64_t mix(uint64_t h, std::string_view bytes) {
        return (h ^ std::hash<std::string_view>{}(bytes)) * 0x100000001b3ull;
    }
    bool wantFrame(uint64_t) override { return true; }
    void frame(const machine::Frame& f) override {
        std::string head = std::to_string(f.index) + " " + std::to_string(f.time) + " " + std::to_string(f.width) +
                           "x" + std::to_string(f.height);
        frames = mix(frames, head);
        frames = mix(frames, {reinterpret_cast<const char*>(f.rgb.data()), f.rgb.size()});
        frames = mix(frames, {reinterpret_cast<const char*>(f.border.data()), 3});
        ++frameCount;
    }
    void audio(const int16_t* lr, size_t n, double rate) override {
        sound = mix(sound, {reinterpret_cast<const char*>(lr), n * 4});
        sound = mix(sound, std::to_string(rate));
        samples += n;
    }
    uint64_t frames = 0, sound = 0, frameCount = 0, samples = 0;
    machine::Tick end = 0;
    std::string console;
    machine::RunResult result;
};

RunDigest unattendedRun(const std::string& module) {
    machine::MachineOptions o = k2test::pcOptions(true);
    o.drive[kestel::kOwnFileName] = module;
    machine::Machine m(o);
    RunDigest d;
    m.setFrameSink(&d);
    m.setAudioSink(&d);
    kestel::BuildSettings settings = k2test::testBuild();
    k2test::addAutoplay(m, settings);
    m.powerOffAt(machine::secondsToTicks(400));
    d.result = m.run(host::presentationExecutable(settings));
    d.end = m.now();
    d.console = m.consoleText();
    return d;
}

TEST(WholeRun, TwoUnattendedRunsWithTheMusicAreTheSameBitForBit) {
    const std::string module = std::string(K2_SOURCE_DIR) + "/assets/kestel2.mod";
    ASSERT_TRUE(std::filesystem::exists(module)) << module;
    RunDigest a = unattendedRun(module), b = unattendedRun(module);
    ASSERT_EQ(a.result.end, machine::RunEnd::Kind::Exited) << a.result.message;
    EXPECT_GT(a.frameCount, 8000u);
    EXPECT_GT(a.samples, 3000000u);
    EXPECT_EQ(b.result.end, a.result.end);
    EXPECT_EQ(b.end, a.end);
    EXPECT_EQ(b.console, a.console);
    EXPECT_EQ(b.frameCount, a.frameCount);
    EXPECT_EQ(b.frames, a.frames);
    EXPECT_EQ(b.samples, a.samples);
    EXPECT_EQ(b.sound, a.sound);
}

INSTANTIATE_TEST_SUITE_P(Scroller, ScrollerMemory,
                         ::testing::Values(TooLittleMemory{"NoRoomForTheFirstBuffer", 0x8000, 0},
                                           TooLittleMemory{"NoRoomForTheSecondBuffer", 0x10010 + 0x8000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
