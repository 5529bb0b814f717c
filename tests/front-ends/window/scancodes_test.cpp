// Host keys become the PC keyboard's set-1 codes, and the bytes the PC reads
// at port 60h are the ones a real keyboard sends.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <SDL.h>

#include "front-ends/window/scancodes.h"
#include "startup/program.h"
#include "tests/support/harness.h"
#include "vga/vga.h"

namespace {

struct Case {
    SDL_Scancode key;
    uint8_t code;
    bool extended;
};

const Case kCases[] = {
    // The three keys the presentation reads.
    {SDL_SCANCODE_ESCAPE, 0x01, false}, {SDL_SCANCODE_RETURN, 0x1C, false}, {SDL_SCANCODE_SPACE, 0x39, false},
    // Each block of the main keyboard, at its ends.
    {SDL_SCANCODE_1, 0x02, false}, {SDL_SCANCODE_0, 0x0B, false}, {SDL_SCANCODE_BACKSPACE, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x0F, false}, {SDL_SCANCODE_Q, 0x10, false}, {SDL_SCANCODE_P, 0x19, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false}, {SDL_SCANCODE_A, 0x1E, false}, {SDL_SCANCODE_L, 0x26, false},
    {SDL_SCANCODE_GRAVE, 0x29, false}, {SDL_SCANCODE_BACKSLASH, 0x2B, false}, {SDL_SCANCODE_NONUSHASH, 0x2B, false},
    {SDL_SCANCODE_Z, 0x2C, false}, {SDL_SCANCODE_M, 0x32, false}, {SDL_SCANCODE_SLASH, 0x35, false},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
    // Modifiers: the right-hand Ctrl and Alt are grey keys, the right Shift is not.
    {SDL_SCANCODE_LCTRL, 0x1D, false}, {SDL_SCANCODE_RCTRL, 0x1D, true}, {SDL_SCANCODE_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_RSHIFT, 0x36, false}, {SDL_SCANCODE_LALT, 0x38, false}, {SDL_SCANCODE_RALT, 0x38, true},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, false}, {SDL_SCANCODE_LGUI, 0x5B, true}, {SDL_SCANCODE_APPLICATION, 0x5D, true},
    // Function keys: F11 and F12 came later and sit apart.
    {SDL_SCANCODE_F1, 0x3B, false}, {SDL_SCANCODE_F10, 0x44, false}, {SDL_SCANCODE_F11, 0x57, false},
    {SDL_SCANCODE_F12, 0x58, false},
    // The keypad sends the same codes as the grey keys, without the prefix.
    {SDL_SCANCODE_KP_7, 0x47, false}, {SDL_SCANCODE_HOME, 0x47, true}, {SDL_SCANCODE_KP_8, 0x48, false},
    {SDL_SCANCODE_UP, 0x48, true}, {SDL_SCANCODE_KP_9, 0x49, false}, {SDL_SCANCODE_PAGEUP, 0x49, true},
    {SDL_SCANCODE_KP_4, 0x4B, false}, {SDL_SCANCODE_LEFT, 0x4B, true}, {SDL_SCANCODE_KP_6, 0x4D, false},
    {SDL_SCANCODE_RIGHT, 0x4D, true}, {SDL_SCANCODE_KP_1, 0x4F, false}, {SDL_SCANCODE_END, 0x4F, true},
    {SDL_SCANCODE_KP_2, 0x50, false}, {SDL_SCANCODE_DOWN, 0x50, true}, {SDL_SCANCODE_KP_3, 0x51, false},
    {SDL_SCANCODE_PAGEDOWN, 0x51, true}, {SDL_SCANCODE_KP_0, 0x52, false}, {SDL_SCANCODE_INSERT, 0x52, true},
    {SDL_SCANCODE_KP_PERIOD, 0x53, false}, {SDL_SCANCODE_DELETE, 0x53, true}, {SDL_SCANCODE_KP_5, 0x4C, false},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true}, {SDL_SCANCODE_KP_DIVIDE, 0x35, true},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false}, {SDL_SCANCODE_KP_MINUS, 0x4A, false},
    {SDL_SCANCODE_KP_PLUS, 0x4E, false}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, false},
};

}  // namespace

TEST(ScanCodes, HostKeysMapToSetOneCodes) {
    for (const Case& c : kCases) {
        auto k = windowed::pcKeyFor(c.key);
        ASSERT_TRUE(k) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(k->code, c.code) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(k->extended, c.extended) << SDL_GetScancodeName(c.key);
        EXPECT_FALSE(k->printScreen) << SDL_GetScancodeName(c.key);
    }
}

TEST(ScanCodes, EveryKeyOfAPcKeyboardIsMappedAndNoTwoCollide) {
    // Every host key that a 102-key PC keyboard has reaches the PC, and two
    // different keys never look alike to it (the key beside Enter has two
    // names on the host and is one key).
    std::map<std::pair<uint8_t, bool>, int> seen;
    int mapped = 0;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        auto k = windowed::pcKeyFor(SDL_Scancode(sc));
        if (!k || sc == SDL_SCANCODE_NONUSHASH) continue;
        ++mapped;
        EXPECT_GE(k->code, 0x01);
        EXPECT_LT(k->code, 0x80);
        int& count = seen[std::make_pair(k->code, k->extended)];
        EXPECT_EQ(count++, 0) << "a second key sends " << int(k->code) << " as "
                              << SDL_GetScancodeName(SDL_Scancode(sc));
    }
    EXPECT_GE(mapped, 104);
    // Keys that no PC keyboard of the time had stay with the host.
    EXPECT_FALSE(windowed::pcKeyFor(SDL_SCANCODE_F13));
    EXPECT_FALSE(windowed::pcKeyFor(SDL_SCANCODE_AUDIOPLAY));
}

TEST(ScanCodes, ThePcReadsMakeAndBreakBytesAtPort60) {
    struct Press {
        SDL_Scancode key;
        std::vector<uint8_t> bytes;  // down, then up
    };
    const Press kPresses[] = {
        {SDL_SCANCODE_SPACE, {0x39, 0xB9}},
        {SDL_SCANCODE_RCTRL, {0xE0, 0x1D, 0xE0, 0x9D}},
        {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C, 0xE0, 0x9C}},
        {SDL_SCANCODE_PRINTSCREEN, {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}},
    };
    for (const Press& p : kPresses) {
        machine::Machine m(k2test::pcOptions());
        auto key = windowed::pcKeyFor(p.key);
        ASSERT_TRUE(key);
        m.callAt(machine::secondsToTicks(0.05), [&m, key] { host::sendToPc(m.keyboard(), *key, true); });
        m.callAt(machine::secondsToTicks(0.06), [&m, key] { host::sendToPc(m.keyboard(), *key, false); });
        std::vector<uint8_t> read;
        k2test::runRoutine(m, [&read](kestel::Presentation& pr) {
            pr.pc.outb(0x21, 0x02);  // polled, as the presentation reads keys
            for (int i = 0; i < 200000; ++i)
                if (pr.pc.inb(0x64) & 1) read.push_back(pr.pc.inb(0x60));
        });
        EXPECT_EQ(read, p.bytes) << SDL_GetScancodeName(p.key);
    }
}
