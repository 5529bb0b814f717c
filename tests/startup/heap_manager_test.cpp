// HeapManager: whole blocks, or an orderly end with its own screen.
#include <gtest/gtest.h>

#include "startup/heap_manager.h"
#include "startup/services.h"
#include "tests/support/harness.h"
#include "vga/vga.h"

namespace {

// Text mode keeps character codes in plane 0 at the even offsets, so cell (row, col) is read at
// (row * 80 + col) * 2. Trailing blanks are dropped, and a row of 80 spaces comes back as "".
std::string screenLine(machine::Machine& m, int row) {
    std::string s;
    for (int col = 0; col < 80; ++col) s.push_back(char(m.vga().planes()[0][(row * 80 + col) * 2]));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Both release orders run on a fresh machine each, so blocks left by one order can't help or
// hinder the other.
TEST(HeapManager, TwoWorkBuffersComeAndGoInEitherOrder) {
    for (bool firstFirst : {true, false}) {
        machine::Machine m(k2test::pcOptions());
        uint16_t a = 0, b = 0;
        machine::RunResult r = k2test::runRoutine(m, [&](kestel::Presentation& p) {
            // The program's own block is cut to 0x3000 paragraphs (192 KB) first, which leaves
            // room above it for the two blocks of 0x1000 paragraphs (64 KB each).
            kestel::services::resizeBlock(p.pc, p.pc.entryState().ds, 0x3000);
            a = kestel::HeapManager::allocateBlock(p, 0x1000);
            b = kestel::HeapManager::allocateBlock(p, 0x1000);
            kestel::HeapManager::freeBlock(p, firstFirst ? a : b);
            kestel::HeapManager::freeBlock(p, firstFirst ? b : a);
        });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(a, b);
        EXPECT_NE(a, 0);
        // A failed call would have printed the abort banner, so an empty console shows that all
        // four calls succeeded.
        EXPECT_EQ(m.consoleText(), "");
    }
}

struct FailureCase {
    const char* name;
    const char* text;
    std::function<void(kestel::Presentation&)> provoke;
};

class HeapAbort : public testing::TestWithParam<FailureCase> {};

TEST_P(HeapAbort, EndsInTextModeWithItsBannerAndTheFailure) {
    machine::Machine m(k2test::pcOptions());
    // Stays false only if the provoked call never comes back: the abort has to end the program
    // from inside HeapManager.
    bool returned = false;
    machine::RunResult r = k2test::runRoutine(m, [&](kestel::Presentation& p) {
        kestel::services::resizeBlock(p.pc, p.pc.entryState().ds, 0x3000);
        // Starts from graphics mode, so that mode 3 at the end proves the abort switched back.
        kestel::setVideoMode(p, 0x13);
        GetParam().provoke(p);
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(r.end, machine::RunEnd::Kind::Exited);
    EXPECT_EQ(r.exitCode, 0);
    // 0x449 is the BIOS data area's current video mode.
    EXPECT_EQ(m.memoryByte(0x449), 0x03);
    EXPECT_EQ(screenLine(m, 0), "Varrow's HeapManager v0.1");
    EXPECT_EQ(screenLine(m, 1), "");
    EXPECT_EQ(screenLine(m, 2), GetParam().text);
    EXPECT_EQ(screenLine(m, 3), "Program aborted");
    EXPECT_EQ(m.consoleText(),
              std::string("Varrow's HeapManager v0.1\r\n\r\n") + GetParam().text + "\r\nProgram aborted\r\n");
}

// 0xFFFF paragraphs is almost 1 MB, more than conventional memory can hold; 0x1234 is a segment no
// allocation returned.
INSTANTIATE_TEST_SUITE_P(
    Failures, HeapAbort,
    testing::Values(
        FailureCase{"Allocate", "Error allocating memoryblock",
                    [](kestel::Presentation& p) { kestel::HeapManager::allocateBlock(p, 0xFFFF); }},
        FailureCase{"Free", "Error de-allocating memoryblock",
                    [](kestel::Presentation& p) { kestel::HeapManager::freeBlock(p, 0x1234); }},
        FailureCase{"Resize", "Memory allocation error",
                    [](kestel::Presentation& p) { kestel::HeapManager::resizeBlock(p, 0x1234, 0x10); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeapManager, AnAbortOpensTheInterruptLinesTheStartUpMasked) {
    machine::Machine m(k2test::pcOptions());
    k2test::runRoutine(m, [&](kestel::Presentation& p) {
        p.pc.outb(0x21, 0x7A);
        // Set together with the port write above, as the record that lines are masked. The abort
        // is expected to leave the mask at 0x00, with every line open.
        p.startup.interruptsMasked = true;
        kestel::HeapManager::allocateBlock(p, 0xFFFF);
    });
    EXPECT_EQ(m.pic().mask(), 0x00);
}

}  // namespace
