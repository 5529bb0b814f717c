// Key scripts: what they accept, and the one-line errors for what they do not.
#include <gtest/gtest.h>

#include <cstring>

#include "host/run/keyscript.h"

// Drives the key script parser with good and bad text and checks both of its results: the optional
// list of keys, and the error string it fills when there is no list. Accepted scripts are checked
// field by field, refused ones by a piece of the message. Messages must stay on one printable line
// whatever bytes the script holds. The last test closes the circle: it writes items with
// keyScriptItem and parses them back to the same key.
TEST(KeyScript, AcceptsSecondsAndFrames) {
    std::string error;
    auto keys = host::parseKeyScript("12.5:space,f900:esc,0:enter", error);
    ASSERT_TRUE(keys) << error;
    ASSERT_EQ(keys->size(), 3u);
    // atFrame says which time field counts: "12.5:space" fills seconds, while the leading f of
    // "f900:esc" makes 900 a frame number.
    EXPECT_FALSE((*keys)[0].atFrame);
    EXPECT_DOUBLE_EQ((*keys)[0].seconds, 12.5);
    EXPECT_EQ((*keys)[0].key, host::PcKey{0x39});
    EXPECT_TRUE((*keys)[1].atFrame);
    EXPECT_EQ((*keys)[1].frame, 900u);
    EXPECT_EQ((*keys)[1].key, host::PcKey{0x01});
    EXPECT_EQ((*keys)[2].key, host::PcKey{0x1C});
    // An empty script succeeds with an empty list, so a caller must test the optional, not the
    // size, to find an error.
    auto none = host::parseKeyScript("", error);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(KeyScript, ErrorsNameTheItemAndTheProblem) {
    struct Case {
        const char* script;
        const char* says;
    };
    // Items count from 1, and an empty one beside a comma is an error: "5:space," fails at item 2.
    // The sign is taken off before the key is looked up, so "5:+" complains of ''. Limits are
    // probed just past the end, as with frame 100000001.
    const Case kCases[] = {
        {"5", "item 1 ('5'): expected TIME:KEY"},
        {"5:space,", "item 2 (''): expected TIME:KEY"},
        {",5:space", "item 1 (''): expected TIME:KEY"},
        {"1:space,x:esc", "item 2 ('x:esc'): the time is not a number"},
        {":esc", "the time is not a number"},
        {"-1:esc", "the time is not a number"},
        {"nan:esc", "the time is not a number"},
        // Too large is said as such, with the range.
        {"inf:esc", "the time inf s is past 1000000 s, the longest a run can be"},
        {"2e6:esc", "the time 2e6 s is past 1000000 s"},
        {"99999999:space", "item 1 ('99999999:space'): the time 99999999 s is past 1000000 s"},
        {"1e400:esc", "the time 1e400 s is past 1000000 s"},
        {"f:esc", "the frame number after 'f' is not a whole number"},
        {"f-3:esc", "the frame number after 'f' is not a whole number"},
        {"f1.5:esc", "the frame number after 'f' is not a whole number"},
        {"f99999999999999999999999:esc", "the frame number 99999999999999999999999 is past 100000000, the most frames"},
        {"f100000001:esc", "the frame number 100000001 is past 100000000"},
        {"5:tab", "unknown key 'tab' (known: esc, enter, space, and the KeyboardEvent.code of any key"},
        {"5:+", "unknown key ''"},
        {"5:-Spacebar", "unknown key 'Spacebar'"},
        {"5:Set1_7", "unknown key 'Set1_7'"},
        {"5:Set1_80", "unknown key 'Set1_80'"},
        {"5:", "unknown key ''"},
        {"5:SPACE", "unknown key 'SPACE'"},
    };
    for (const Case& c : kCases) {
        std::string error;
        EXPECT_FALSE(host::parseKeyScript(c.script, error)) << c.script;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.script << " -> " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
}

TEST(KeyScript, ErrorsShowAnItemsBytesAsTextAndCutALongOne) {
    struct Case {
        std::string script;
        std::string says;
    };
    // The first row gives its length, 8, because the NUL would otherwise cut the literal short. A
    // typed backslash is escaped too, so it can't pass for the parser's own escapes. The long item
    // has 2 + 100 = 102 bytes, of which 40 are shown: "5:" and 38 x's.
    const Case kCases[] = {
        // A NUL would end the message, and an escape would act on the terminal.
        {std::string("5:sp\0ace", 8), "unknown key 'sp\\x00ace'"},
        {"5:\x1b[2J", "unknown key '\\x1B[2J'"},
        {"\xff:esc", "item 1 ('\\xFF:esc'): the time is not a number"},
        {"5:back\\slash", "unknown key 'back\\x5Cslash'"},
        {"5:" + std::string(100, 'x'), "('5:" + std::string(38, 'x') + "... (102 bytes)')"},
    };
    for (const Case& c : kCases) {
        std::string error;
        EXPECT_FALSE(host::parseKeyScript(c.script, error)) << c.script;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // strlen stops at the first NUL, so the two lengths agree only if the message holds none.
        EXPECT_EQ(error.size(), std::strlen(error.c_str())) << "no NUL in " << error;
        for (char ch : error) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "a byte " << int(uint8_t(ch)) << " in " << error;
    }
}

TEST(KeyScript, AnyKeyByItsCodeDownAndUpApartAndItemsOnLinesWithComments) {
    std::string error;
    // Blanks, commas and line ends all part items, and the comma followed by a blank adds no empty
    // item. A + means Down, a - means Up, and no sign means Press.
    auto keys = host::parseKeyScript("# a saved run\nf10:+KeyA  f17:-KeyA\n2.5:ArrowUp, f20:+Space # held\n", error);
    ASSERT_TRUE(keys) << error;
    ASSERT_EQ(keys->size(), 4u);
    EXPECT_EQ((*keys)[0].kind, host::KeyPress::Kind::Down);
    EXPECT_EQ((*keys)[0].key, host::PcKey{0x1E});
    EXPECT_EQ((*keys)[0].frame, 10u);
    EXPECT_EQ((*keys)[1].kind, host::KeyPress::Kind::Up);
    EXPECT_EQ((*keys)[2].kind, host::KeyPress::Kind::Press);
    EXPECT_EQ((*keys)[2].key, (host::PcKey{0x48, true}));
    EXPECT_EQ((*keys)[3].key, host::PcKey{0x39});
    auto comments = host::parseKeyScript("# nothing but a comment\n\n", error);
    ASSERT_TRUE(comments) << error;
    EXPECT_TRUE(comments->empty());
}

TEST(KeyScript, AnItemForEveryKeyReadsBackAsThatKey) {
    // Every key the window can send, down and up, through a script and back.
    for (int usage = 0; usage < 256; ++usage) {
        auto key = host::pcKeyForUsage(usage);
        // Usages without a PC key give no value and are skipped.
        if (!key) continue;
        for (bool down : {true, false}) {
            std::string item = host::keyScriptItem(1234, *key, down);
            std::string error;
            auto back = host::parseKeyScript(item, error);
            ASSERT_TRUE(back) << item << ": " << error;
            ASSERT_EQ(back->size(), 1u);
            EXPECT_EQ((*back)[0].key, *key) << item;
            EXPECT_TRUE((*back)[0].atFrame);
            EXPECT_EQ((*back)[0].frame, 1234u);
            EXPECT_EQ((*back)[0].kind, down ? host::KeyPress::Kind::Down : host::KeyPress::Kind::Up) << item;
        }
    }
}
