// The kestel2 program's options for watching and replaying, as a person runs
// them: --start-at, --module, --overlay, --save-keys and --keys @FILE, and
// what --help says of the window's own keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/command.h"
#include "tests/support/fnv.h"
#include "tests/support/mod_writer.h"
#include "tests/support/png_pixels.h"

namespace {

namespace fs = std::filesystem;

using RunResult = k2test::CommandResult;
using k2test::slurp;

fs::path freshDir(const std::string& name) { return k2test::freshDir("watching", name); }
RunResult run(const fs::path& dir, const std::string& command) { return k2test::runCommand(dir, command); }

std::string pixels(const fs::path& path, int& width, int& height) { return k2test::pngPixels(path.string(), width, height); }

// Sorts the names because directory_iterator gives no fixed order. The frame numbers are
// zero-padded, so name order is also frame order, and callers rely on that for front() and for
// comparing lists.
std::vector<std::string> framesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// For "frame-000100.png" the six characters from index 6 are "000100", read in base 10 as 100. A
// name with another prefix length would give a wrong number or throw.
uint64_t frameNumber(const std::string& name) { return std::stoull(name.substr(6, 6)); }

}  // namespace

TEST(StartAt, FramesAndSoundBeginThereAndAreThoseOfTheWholeRun) {
    fs::path dir = freshDir("start-at");
    RunResult whole = run(dir, "KESTEL2 --headless --seconds 21.5 --png whole --png-every 10 --wav whole.wav");
    ASSERT_EQ(whole.status, 0) << whole.err;
    RunResult late = run(dir, "KESTEL2 --headless --seconds 21.5 --start-at 20.5 --png late --png-every 10 --wav late.wav");
    ASSERT_EQ(late.status, 0) << late.err;
    EXPECT_EQ(late.out, whole.out) << "the console is the whole run's";

    std::vector<std::string> all = framesIn(dir / "whole"), from = framesIn(dir / "late");
    // Stops here when nothing was written, since front() on an empty list is undefined.
    ASSERT_FALSE(from.empty());
    // The first frame is the first of every tenth whose retrace is at or after 20.5 s.
    EXPECT_NEAR(double(frameNumber(from.front())), 20.5 * 70.086, 10.5);
    // Late frames keep the numbers they have in the whole run, so their names must equal the last
    // names of the full list. 20.5 s is about retrace 1436.8, which makes 1440 the expected first
    // one.
    std::vector<std::string> tail(all.end() - std::ptrdiff_t(from.size()), all.end());
    EXPECT_EQ(from, tail);
    for (const std::string& f : from)
        EXPECT_EQ(k2test::fnv1a64Hex(slurp(dir / "late" / f)), k2test::fnv1a64Hex(slurp(dir / "whole" / f))) << f;

    std::string a = slurp(dir / "whole.wav"), b = slurp(dir / "late.wav");
    // Needed before the subtraction below: sizes are unsigned, and a file shorter than the 44-byte
    // header would wrap round to a huge length.
    ASSERT_GT(b.size(), 44u);
    // Four bytes for each moment of sound at 48000 a second: 20.5 * 48000 = 984000, times 4 is
    // 3936000 bytes left out of the late file.
    size_t skipped = size_t(20.5 * 48000) * 4;
    ASSERT_EQ(b.size() - 44, a.size() - 44 - skipped) << "the sound from 20.5 s on";
    // Compares only the sound after the headers, because the headers hold the differing lengths.
    // The views avoid copying the data.
    EXPECT_EQ(k2test::fnv1a64(std::string_view(b).substr(44)), k2test::fnv1a64(std::string_view(a).substr(44 + skipped)));
}

TEST(Module, PlaysAsTheSameModuleAppendedDoesWithoutTouchingTheExecutable) {
    fs::path dir = freshDir("module");
    const std::string song = "/usr/share/games/bugsquish/music/corpses.mod";
    ASSERT_TRUE(fs::exists(song)) << song << ": the test command installs it";
    const std::string program = std::string(K2_BINARY_DIR) + "/kestel2";
    std::string before = slurp(program);
    RunResult given = run(dir, "KESTEL2 --headless --module " + song + " --seconds 8 --wav given.wav");
    ASSERT_EQ(given.status, 0) << given.err;
    // Compared inside EXPECT_TRUE so that a failure does not print two whole executables.
    EXPECT_TRUE(slurp(program) == before) << "the executable stays as it was";
    // The same module appended to a copy of the program.
    fs::copy_file(program, dir / "appended");
    // Works on the copy in the test's folder, so the built program stays unchanged for other
    // tests. The quotes keep a build path with spaces in one piece.
    RunResult append = run(dir, "'" + std::string(K2_BINARY_DIR) + "/tools/append-module/append-module' appended " + song);
    ASSERT_EQ(append.status, 0) << append.err;
    // No --module here: the song can only come from the copy itself.
    RunResult appended = run(dir, "./appended --headless --seconds 8 --wav appended.wav");
    ASSERT_EQ(appended.status, 0) << appended.err;
    EXPECT_EQ(given.out, appended.out);
    // Equal output alone would also pass if both runs had refused the song, so the loader's "NOT
    // loaded" message must be absent too.
    EXPECT_EQ(given.out.find("NOT"), std::string::npos) << given.out;
    EXPECT_EQ(k2test::fnv1a64Hex(slurp(dir / "given.wav")), k2test::fnv1a64Hex(slurp(dir / "appended.wav")));
}

TEST(Module, ANonModuleIsRefusedByTheLoaderOnTheTextScreenAndAMissingFileByTheOptions) {
    fs::path dir = freshDir("module-refused");
    // Bytes that no module holds: the song would be 255 entries long.
    k2test::writeFile((dir / "notes.mod").string(), std::vector<uint8_t>(3000, 0xFF));
    // The file can be read, so the options accept it and the run goes to its end with status 0.
    // The refusal is part of the console output, not of standard error.
    RunResult refused = run(dir, "KESTEL2 --headless --module notes.mod --seconds 5");
    EXPECT_EQ(refused.status, 0) << refused.err;
    EXPECT_NE(refused.out.find("Music NOT loaded: not a playable module!"), std::string::npos) << refused.out;
    // An unreadable path ends with status 2 and a message on standard error instead.
    RunResult missing = run(dir, "KESTEL2 --headless --module nothing-here.mod --seconds 5");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read the module nothing-here.mod"), std::string::npos) << missing.err;
}

TEST(Overlay, OnlyWithTheOptionAndOnlyInItsPanel) {
    fs::path dir = freshDir("overlay");
    // The wipe with the music playing, and a text screen before it.
    RunResult plain = run(dir, "KESTEL2 --headless --frames 401 --png-every 100 --png plain");
    ASSERT_EQ(plain.status, 0) << plain.err;
    RunResult with = run(dir, "KESTEL2 --headless --frames 401 --png-every 100 --png with --overlay");
    ASSERT_EQ(with.status, 0) << with.err;
    for (const char* f : {"frame-000100.png", "frame-000400.png"}) {
        int w = 0, h = 0, w2 = 0, h2 = 0;
        // Decoded pixels are compared, not PNG bytes, because the test needs to know on which row
        // a difference lies.
        std::string a = pixels(dir / "plain" / f, w, h), b = pixels(dir / "with" / f, w2, h2);
        ASSERT_FALSE(a.empty());
        // The loop below uses w and h for both pictures, so their sizes have to agree first.
        ASSERT_EQ(w, w2);
        ASSERT_EQ(h, h2);
        // Rows that differ: only a band at the bottom, and some do.
        int first = h;
        // Finds the topmost differing row; all rows above it are then equal. A row takes w * 3
        // bytes, so in a picture 720 wide row 2 starts at byte 4320. Without any difference, first
        // stays at h and the check for the overlay fails.
        for (int y = 0; y < h; ++y)
            if (a.compare(size_t(y) * w * 3, size_t(w) * 3, b, size_t(y) * w * 3, size_t(w) * 3) != 0) {
                first = y;
                break;
            }
        EXPECT_LT(first, h) << f << ": the overlay is there";
        // With 400 rows the first difference must be on row 201 or lower.
        EXPECT_GT(first, h / 2) << f << ": and nowhere above its panel";
    }
}

TEST(SavedKeys, PlayTheRunAgainExactly) {
    fs::path dir = freshDir("saved-keys");
    // No --seconds is given, so the run ends by itself and the key file has to record when.
    RunResult live = run(dir, "KESTEL2 --headless --autoplay --save-keys keys.txt --wav live.wav --png live --png-every 350");
    ASSERT_EQ(live.status, 0) << live.err;
    std::string keys = slurp(dir / "keys.txt");
    EXPECT_FALSE(fs::exists(dir / "keys.txt.part"));
    // The walk's twenty keys, each at its retrace, and how the run ended.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), '\n') - std::count(keys.begin(), keys.end(), '#'), 20) << keys;
    // The second search starts at the phrase found by the first, so a "--seconds " earlier in the
    // file is not taken by mistake.
    size_t itself = keys.find("ended by itself"), at = keys.find("--seconds ", itself);
    ASSERT_NE(itself, std::string::npos) << keys;
    ASSERT_NE(at, std::string::npos) << keys;
    // Cuts out the option with its value, up to the closing bracket: from "--seconds 90.5)" it
    // keeps "--seconds 90.5", ready for the next command line.
    std::string bound = keys.substr(at, keys.find(')', at) - at);

    // Without --autoplay the keys come from the file alone, and the bound stops the replay where
    // the live run ended.
    RunResult again = run(dir, "KESTEL2 --headless --keys @keys.txt " + bound + " --wav again.wav --png again --png-every 350");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, live.out);
    EXPECT_EQ(k2test::fnv1a64Hex(slurp(dir / "again.wav")), k2test::fnv1a64Hex(slurp(dir / "live.wav")));
    // The loop below goes through the live frames only, so this is what catches an extra frame in
    // the replay.
    EXPECT_EQ(framesIn(dir / "again"), framesIn(dir / "live"));
    for (const std::string& f : framesIn(dir / "live"))
        EXPECT_EQ(k2test::fnv1a64Hex(slurp(dir / "again" / f)), k2test::fnv1a64Hex(slurp(dir / "live" / f))) << f;
}

TEST(SavedKeys, ScriptsFromFilesAndTheirMistakes) {
    fs::path dir = freshDir("key-files");
    struct Case {
        const char* args;
        int status;
        // A part of the expected message on standard error, not the whole of it.
        const char* says;
    };
    // A readable script, "5:tab", so that the failure comes from the key's name and not from
    // opening the file.
    k2test::writeFile((dir / "bad.txt").string(), {'5', ':', 't', 'a', 'b', '\n'});
    const Case kCases[] = {
        {"--keys @missing.txt --seconds 1", 2, "cannot read the key script missing.txt"},
        {"--keys @bad.txt --seconds 1", 2, "unknown key 'tab'"},
        {"--seconds 2 --start-at 3", 2, "--start-at must come before the end"},
        {"--seconds 2 --start-at -1", 2, "--start-at needs"},
        {"--seconds 1 --wav a.wav --save-keys a.wav", 2, "--save-keys names the same file"},
        {"--seconds 1 --save-keys /nonexistent-folder/k.txt", 2, "cannot write the keys to /nonexistent-folder/k.txt"},
    };
    // The checks are EXPECTs, so one failing case does not hide those after it; the arguments in
    // each message tell them apart.
    for (const Case& c : kCases) {
        RunResult r = run(dir, std::string("KESTEL2 --headless ") + c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST(Help, NamesEveryKeyOfTheWindowsOwnAndTheNewOptions) {
    fs::path dir = freshDir("help");
    RunResult r = run(dir, "KESTEL2 --help");
    ASSERT_EQ(r.status, 0);
    // The space after a key's name matters: "F1" alone would also be found inside "F11" and "F12".
    for (const char* s : {"F1 ", "Pause F5", "F6 ", "F7 ", "F8 ", "F9 ", "F11 ", "F12 ", "--overlay", "--start-at",
                          "--save-keys", "--keys @FILE", "--module", "--screenshots", "Drop a module"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
}
