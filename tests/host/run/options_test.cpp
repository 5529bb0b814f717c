// The command line: the options of the window and the capture, and the
// one-line errors for bad ones.
#include <gtest/gtest.h>

#include "host/run/options.h"

namespace {

// Puts a program name at index 0, where main's argv has it, so {"--scale", "4"} is parsed as three
// entries. The list is taken by value, so the insert leaves the callers' tables alone. No null
// pointer follows the last entry: the count is the only end the parser gets.
host::ParsedOptions parse(std::vector<const char*> args) {
    args.insert(args.begin(), "kestel2");
    return host::parseOptions(int(args.size()), args.data());
}

}  // namespace

TEST(Options, WindowSoundAndCaptureOptions) {
    // Values come in both forms here, as the next word and after an equals sign.
    auto p = parse({"--scale", "4", "--fullscreen", "--mute", "--wav=a.wav", "--record", "b.mkv", "--autoplay",
                    "--stats"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.scale, 4);
    EXPECT_TRUE(p.options.fullscreen);
    EXPECT_TRUE(p.options.mute);
    EXPECT_EQ(p.options.wavPath, "a.wav");
    EXPECT_EQ(p.options.recordPath, "b.mkv");
    EXPECT_TRUE(p.options.autoplay);
    EXPECT_TRUE(p.options.stats);
    EXPECT_FALSE(p.options.headless);

    auto none = parse({});
    ASSERT_EQ(none.error, "");
    // Without --scale the option tests false, which can't be confused with a scale asked for,
    // since 1 is the least accepted.
    EXPECT_FALSE(none.options.scale);
    EXPECT_FALSE(none.options.mute);
    EXPECT_FALSE(none.options.autoplay);
}

TEST(Options, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<const char*> args;
        const char* says;
    };
    // Scales 0 and 17 lie just outside the range 1 to 16. 4294967296 is 2 to the 32nd, which would
    // wrap to 0 in 32 bits, so the range has to be checked before the number is narrowed. Some
    // rows hold options that are good alone and wrong together, such as --scale with --headless.
    const std::vector<Case> kCases = {
        {{"--scale"}, "--scale needs a whole number from 1 to 16"},
        {{"--scale", "0"}, "--scale needs"},
        {{"--scale", "17"}, "--scale needs"},
        {{"--scale", "2.5"}, "--scale needs"},
        {{"--wav"}, "--wav needs the name"},
        {{"--wav="}, "--wav needs the name"},
        {{"--record"}, "--record needs the name"},
        {{"--mute=yes"}, "--mute takes no value"},
        {{"--headless", "--fullscreen"}, "they do nothing with --headless"},
        {{"--headless", "--scale", "2"}, "they do nothing with --headless"},
        {{"--wav", "x.mkv", "--record", "x.mkv"}, "name the same file"},
        {{"--seconds", "0"}, "--seconds needs"},
        {{"--frames", "-5"}, "--frames needs"},
        // A value too large says the range, not "above 0".
        {{"--seconds", "1e9"}, "--seconds needs a number of seconds above 0 and at most 1000000, like 12.5"},
        {{"--frames", "4294967296"}, "--frames needs a whole number of frames from 1 to 100000000"},
        {{"--start-at", "2e6"}, "--start-at needs a number of seconds from 0 to 1000000"},
        {{"--png-every", "100000001"}, "--png-every needs a whole number of frames from 1 to 100000000"},
        {{"--gus-port", "0x245"}, "--gus-port needs"},
        {{"--window"}, "unknown option '--window'"},
    };
    for (const Case& c : kCases) {
        auto p = parse(c.args);
        std::string line;
        // Joined only to show the failing command line in the messages below.
        for (const char* a : c.args) line += std::string(a) + " ";
        EXPECT_NE(p.error.find(c.says), std::string::npos) << line << "-> '" << p.error << "'";
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << line;
    }
}

TEST(Options, HelpListsEveryOptionInItsGroup) {
    std::string help = host::helpText();
    // "--png " keeps its blank so that the search can't be satisfied by "--png-every".
    const std::vector<std::pair<const char*, std::vector<const char*>>> kGroups = {
        {"Display:", {"--headless", "--scale", "--fullscreen"}},
        {"Sound card:", {"--mute", "--no-gus", "--gus-port", "--gus-memory"}},
        {"Capture", {"--wav", "--record", "--png ", "--png-every"}},
        {"Run:", {"--seconds", "--frames", "--keys", "--autoplay"}},
        {"Machine:", {"--display-code", "--memory"}},
        {"Other:", {"--stats", "--help", "--version"}},
    };
    size_t previous = 0;
    for (const auto& [group, options] : kGroups) {
        size_t at = help.find(group);
        ASSERT_NE(at, std::string::npos) << group;
        // Starting from 0, this also asks that some text stands before the first heading.
        EXPECT_GT(at, previous) << group << " comes in its order";
        // A group ends at the next blank line. If none follows, next is npos, and substr cuts the
        // oversized count at the end of the text.
        size_t next = help.find("\n\n", at);
        std::string body = help.substr(at, next - at);
        for (const char* o : options) EXPECT_NE(body.find(o), std::string::npos) << o << " under " << group;
        // Each option the help names is one the parser takes.
        for (const char* o : options) {
            std::string name = o;
            if (name.back() == ' ') name.pop_back();
            // The name goes in without a value, so an option that needs one still reports an
            // error; only "unknown option" counts as a failure here.
            auto p = parse({name.c_str()});
            EXPECT_EQ(p.error.find("unknown option"), std::string::npos) << name;
        }
        previous = at;
    }
}

TEST(Options, AFrontEndsOwnOptionsComeAfterKestel2sAndAreSaidAlike) {
    // As the page adds --unpaced: its options see only what no group took,
    // and their mistakes read as kestel2's do.
    std::vector<std::string> seen;
    // Returning true claims the option, even when its value is wrong, because needs has then
    // recorded the mistake. Returning false leaves it to be reported as unknown. The name is noted
    // before anything is decided, so seen lists every option offered, claimed or not.
    auto own = [&seen](cli::CommandLine& args) {
        seen.push_back(args.name());
        std::string v;
        if (args.flag({"--unpaced"})) return true;
        if (args.option({"--speed"}, v, "a speed, like 2")) {
            if (v != "2") args.needs("a speed, like 2");
            return true;
        }
        return false;
    };
    std::vector<const char*> args = {"kestel2", "--seconds", "3", "--unpaced", "--no-gus", "--speed=2"};
    auto good = host::parseOptions(int(args.size()), args.data(), own);
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.options.seconds, 3.0);
    EXPECT_FALSE(good.options.gus);
    // --seconds and --no-gus were taken by kestel2's groups and never got here. The name of
    // "--speed=2" comes without its value.
    EXPECT_EQ(seen, (std::vector<std::string>{"--unpaced", "--speed"}));

    const std::vector<std::pair<std::vector<const char*>, std::string>> kMistakes = {
        {{"kestel2", "--unpaced=yes"}, "--unpaced takes no value"},
        {{"kestel2", "--speed", "3"}, "--speed needs a speed, like 2"},
        {{"kestel2", "--speed"}, "--speed needs a speed, like 2"},
        {{"kestel2", "--faster"}, "unknown option '--faster'"},
    };
    for (const auto& [line, says] : kMistakes) {
        // The whole message is compared here, not a piece of it. The same callback goes on adding
        // to seen, which is no longer looked at.
        EXPECT_EQ(host::parseOptions(int(line.size()), line.data(), own).error, says) << line.back();
        // Without them, the page's options are unknown to kestel2.
        EXPECT_EQ(host::parseOptions(int(line.size()), line.data()).error.rfind("unknown option", 0), 0u);
    }
}
