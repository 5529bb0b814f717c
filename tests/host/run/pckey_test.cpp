// A browser names keys by KeyboardEvent.code; they land on the same PC keys
// as the window's, and the bytes at port 60h are a real keyboard's.
#include <gtest/gtest.h>

#include <map>

#include "host/run/pckey.h"

namespace {

struct Case {
    const char* code;
    int usage;  // the same key as a USB usage (what SDL's scancodes are)
    uint8_t set1;
    bool extended;
};

const Case kCases[] = {
    {"Escape", 41, 0x01, false},      {"Enter", 40, 0x1C, false},      {"Space", 44, 0x39, false},
    {"Digit1", 30, 0x02, false},      {"Digit0", 39, 0x0B, false},     {"KeyQ", 20, 0x10, false},
    {"KeyA", 4, 0x1E, false},         {"KeyZ", 29, 0x2C, false},       {"Backslash", 49, 0x2B, false},
    {"IntlBackslash", 100, 0x56, false}, {"ShiftRight", 229, 0x36, false}, {"F10", 67, 0x44, false},
    {"F11", 68, 0x57, false},         {"Numpad7", 95, 0x47, false},    {"NumpadEnter", 88, 0x1C, true},
    {"ControlRight", 228, 0x1D, true}, {"AltRight", 230, 0x38, true},  {"ArrowUp", 82, 0x48, true},
    {"Home", 74, 0x47, true},         {"Delete", 76, 0x53, true},      {"MetaLeft", 227, 0x5B, true},
    {"NumpadDivide", 84, 0x35, true}, {"ContextMenu", 101, 0x5D, true},
};

}  // namespace

TEST(PcKeys, BrowserCodesAndUsagesMeetOnTheSameKeys) {
    for (const Case& c : kCases) {
        auto byCode = host::pcKeyForCode(c.code);
        auto byUsage = host::pcKeyForUsage(c.usage);
        ASSERT_TRUE(byCode) << c.code;
        ASSERT_TRUE(byUsage) << c.code;
        EXPECT_EQ(*byCode, *byUsage) << c.code;
        EXPECT_EQ(byCode->code, c.set1) << c.code;
        EXPECT_EQ(byCode->extended, c.extended) << c.code;
    }
    EXPECT_EQ(host::pcKeyForCode("OSLeft"), host::pcKeyForCode("MetaLeft")) << "an older browser's name";
    EXPECT_EQ(host::pcKeyForCode("PrintScreen"), host::pcKeyForUsage(70));
    EXPECT_TRUE(host::pcKeyForCode("PrintScreen")->printScreen);
    for (const char* none : {"", "keya", "Fn", "AudioVolumeUp", "F13", "Unidentified"})
        EXPECT_FALSE(host::pcKeyForCode(none)) << none;
}
