// Key scripts: what they accept, and the one-line errors for what they do not.
#include <gtest/gtest.h>

#include "app/autoplay.h"
#include "app/keyscript.h"

// Keys come back in the order written, not sorted by time: "0:enter" is the earliest of the three
// yet stays at index 2.
TEST(KeyScript, AcceptsSecondsAndFrames) {
    std::string error;
    auto keys = app::parseKeyScript("12.5:space,f900:esc,0:enter", error);
    // An ASSERT, since the lines below dereference the result and must not run if parsing failed.
    ASSERT_TRUE(keys) << error;
    ASSERT_EQ(keys->size(), 3u);
    EXPECT_FALSE((*keys)[0].atFrame);
    EXPECT_DOUBLE_EQ((*keys)[0].seconds, 12.5);
    EXPECT_EQ((*keys)[0].scanCode, 0x39);
    EXPECT_TRUE((*keys)[1].atFrame);
    EXPECT_EQ((*keys)[1].frame, 900u);
    EXPECT_EQ((*keys)[1].scanCode, 0x01);
    EXPECT_EQ((*keys)[2].scanCode, 0x1C);
    // An empty script is valid and holds no keys, whereas an empty item beside a comma, as in
    // "5:space,", is an error.
    auto none = app::parseKeyScript("", error);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(KeyScript, ErrorsNameTheItemAndTheProblem) {
    struct Case {
        const char* script;
        const char* says;
    };
    // Items count from 1. The expected text is matched as a substring, so a case may leave out the
    // item prefix. "nan" and "inf" are listed because the C library's own number parsing accepts
    // them; "SPACE" shows that key names are case-sensitive.
    const Case kCases[] = {
        {"5", "item 1 ('5'): expected TIME:KEY"},
        {"5:space,", "item 2 (''): expected TIME:KEY"},
        {",5:space", "item 1 (''): expected TIME:KEY"},
        {"1:space,x:esc", "item 2 ('x:esc'): the time is not a number"},
        {":esc", "the time is not a number"},
        {"-1:esc", "the time is not a number"},
        {"nan:esc", "the time is not a number"},
        {"inf:esc", "the time is not a number"},
        {"2e6:esc", "the time is not a number"},
        {"f:esc", "the frame number after 'f' is not a whole number"},
        {"f-3:esc", "the frame number after 'f' is not a whole number"},
        {"f1.5:esc", "the frame number after 'f' is not a whole number"},
        {"f99999999999999999999999:esc", "the frame number after 'f' is not a whole number"},
        {"5:tab", "unknown key 'tab' (known: esc, enter, space)"},
        {"5:", "unknown key ''"},
        {"5:SPACE", "unknown key 'SPACE'"},
    };
    for (const Case& c : kCases) {
        // Fresh for each case, so a message left by an earlier script cannot satisfy this one.
        std::string error;
        EXPECT_FALSE(app::parseKeyScript(c.script, error)) << c.script;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.script << " -> " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
}

TEST(KeyScript, TheAutoplayWalkIsAValidScriptInTimeOrder) {
    std::string error;
    auto keys = app::parseKeyScript(app::autoplayScript(), error);
    ASSERT_TRUE(keys) << error;
    // Calling back() on an empty list is undefined, so the test stops here first.
    ASSERT_FALSE(keys->empty());
    for (size_t i = 1; i < keys->size(); ++i)
        EXPECT_GT((*keys)[i].seconds, (*keys)[i - 1].seconds + app::kPressSeconds) << "key " << i;
    // It ends the closing scroller, which only ESC does.
    EXPECT_EQ(keys->back().scanCode, 0x01);
}
