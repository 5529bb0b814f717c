// KESTEL2.EXE, the presentation built for a real PC, in DOSBox, against the
// emulated PC with the same keys. DOSBox is driven as a person drives it: it
// looks at the screen (screenshots), turns each page once it is up (SPACE and
// ENTER in turn), closes the last with ESC, watches the scroller a while and
// leaves it with ESC. Then every mode-13h screenshot must be a frame that the
// emulated PC showed, in the order it showed them, every scene seen; the
// sound's loudness must follow the emulated run's; the console must be the
// same; the program must end at the DOS prompt with exit code 0.
//
// DOSBox keeps its own time, so frame numbers and samples are never compared
// one to one. Only where a key falls inside a scene that moves (ESC in the
// scroller) does the emulated run follow DOSBox: the scroller's fade is found
// among the emulated scroller's frames, and the emulated run is made again
// with its ESC at that frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "tests/dos/dosbox.h"
#include "tests/dos/reference.h"
#include "tests/dos/sound.h"

namespace {

namespace fs = std::filesystem;
using k2dos::Shot;

const fs::path kExe = K2_DOS_EXE;
constexpr double kRetracesPerSecond = 70.086;
// How long the walk watches the scroller before its ESC, in retraces.
constexpr uint64_t kScrollerWatch = 280;

std::string xdotoolName(const std::string& key) {
    return key == "Space" ? "space" : key == "Enter" ? "Return" : key;
}

// The console as DOS wrote it (code page 437, CR LF) as kestel2 prints it.
std::string asPrinted(const std::string& dos) {
    std::string out;
    for (size_t i = 0; i < dos.size(); ++i) {
        if (dos[i] == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n') continue;
        if (uint8_t(dos[i]) == 0xFE) out += "\u25A0";
        else out += dos[i];
    }
    return out;
}

// Whether `faded` is `picture` with some palette: every colour of the one
// stands for a single colour of the other, none brighter.
bool samePictureOtherPalette(const std::string& picture, const std::string& faded) {
    if (picture.size() != faded.size() || picture.empty()) return false;
    std::map<uint32_t, uint32_t> colour;
    for (size_t i = 0; i + 2 < picture.size(); i += 3) {
        uint32_t a = uint32_t(uint8_t(picture[i])) << 16 | uint32_t(uint8_t(picture[i + 1])) << 8 | uint8_t(picture[i + 2]);
        uint32_t b = uint32_t(uint8_t(faded[i])) << 16 | uint32_t(uint8_t(faded[i + 1])) << 8 | uint8_t(faded[i + 2]);
        if (colour.emplace(a, b).first->second != b) return false;
        for (int c = 0; c < 3; ++c)
            if (uint8_t(faded[i + size_t(c)]) > uint8_t(picture[i + size_t(c)])) return false;
    }
    return true;
}

// DOSBox's own screen of the prompt after a batch file cleared the screen:
// what the end of every run must look like.
Shot promptScreen(k2dos::DosBox& box) {
    std::string error;
    if (!box.start(error)) return {};
    while (!box.exitCode() && box.secondsSinceStart() < 30) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return box.screenshot();
}

// The same screen but for the cursor's cell after "C:\>", which blinks.
bool samePromptScreen(const Shot& a, const Shot& b) {
    if (!a.text() || a.width != b.width || a.height != b.height) return false;
    int cell = a.width / 80;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (y < 16 && x >= 4 * cell && x < 5 * cell) continue;
            size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
            if (a.rgb.compare(i, 3, b.rgb, i, 3) != 0) return false;
        }
    return true;
}

struct Emulated {
    k2dos::Walk walk;
    k2dos::Frames frames;
    std::string console;
    bool ok = false;
    std::string error;
};

// The emulated walk with the same keys, up to a long look at the scroller
// (with no ESC in it) or to the program's end.
Emulated emulate(const fs::path& dir, const std::string& pcOptions, const std::vector<std::string>& keys) {
    Emulated e;
    auto firstKey = k2dos::autoplayFirstKey(dir, pcOptions);
    if (!firstKey) {
        e.error = "kestel2 --autoplay --save-keys gave no first key";
        return e;
    }
    e.walk = k2dos::emulatedWalk(*firstKey - 701, keys);
    uint64_t frames = e.walk.pressedAt.back() + 1300;
    fs::create_directories(dir / "emulated");
    k2test::CommandResult r = k2test::runCommand(
        dir, "KESTEL2 --headless " + pcOptions + " --keys '" + e.walk.script + "' --frames " + std::to_string(frames) +
                 " --png emulated");
    if (r.status != 0) {
        e.error = "the emulated run failed: " + r.err;
        return e;
    }
    // Its sound, for longer than DOSBox's walk can take: with no ESC, the
    // scroller and the music go on.
    k2test::CommandResult sound = k2test::runCommand(
        dir, "KESTEL2 --headless " + pcOptions + " --keys '" + e.walk.script + "' --seconds 240 --wav emulated.wav");
    if (sound.status != 0) {
        e.error = "the emulated run for the sound failed: " + sound.err;
        return e;
    }
    e.console = r.out;
    e.frames.load(dir / "emulated");
    e.ok = true;
    return e;
}

struct ShowCheck {
    std::string name;
    k2dos::DosBoxSetup setup;
    std::string pcOptions;  // the same PC for kestel2
    // The pager's keys, page by page; the last one is ESC.
    std::vector<std::string> keys = k2dos::pagerKeys();
    // Whether the program goes on to the closing scroller, the ESC there and
    // the shutdown fade, and plays its music.
    bool scroller = true;
    bool music = true;
    // A picture that must be one of the emulated run's frames.
    fs::path alsoAFrame;
};

void checkWholeShow(const ShowCheck& check) {
    // DOSBox keeps the wall clock's pace only when it has a processor to
    // itself: beside a full test run its sound stutters. The test command
    // runs these on their own, two at a time.
    if (!std::getenv("K2_DOSBOX_TESTS"))
        GTEST_SKIP() << "DOSBox's runs go on their own, as scripts/test.sh runs them: "
                        "K2_DOSBOX_TESTS=1 ctest --test-dir build -j 6 -R '^DosBox\\.'";
    ASSERT_TRUE(fs::exists(kExe)) << kExe << " is missing: " << K2_DOS_MISSING;
    fs::path dir = k2test::freshDir("dos", check.name);
    k2dos::DosBox box(dir / "dosbox", kExe, check.setup);
    k2dos::DosBoxSetup promptOnly;
    promptOnly.promptOnly = true;
    k2dos::DosBox promptBox(dir / "prompt", kExe, promptOnly);
    std::string error;
    auto emulatedRun = std::async(std::launch::async, [&] { return emulate(dir, check.pcOptions, check.keys); });
    ASSERT_TRUE(box.start(error)) << error;

    // The walk in DOSBox, led by what the screen shows.
    std::vector<Shot> shots;
    Emulated emulated;
    bool ready = false;
    std::vector<uint64_t> pageDigest;
    k2dos::Scenes scenes;
    uint64_t live = 0;  // the emulated frame the screen showed last
    size_t nextKey = 0, scrollerEscShot = 0;
    bool scrollerEsc = false;
    while (box.secondsSinceStart() < 200) {
        Shot s = box.screenshot();
        ASSERT_FALSE(s.rgb.empty()) << "DOSBox saved no screenshot within 5 s (" << shots.size() << " so far)";
        shots.push_back(s);
        if (!ready && emulatedRun.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            emulated = emulatedRun.get();
            ASSERT_TRUE(emulated.ok) << emulated.error;
            for (uint64_t at : emulated.walk.pressedAt) {
                auto page = k2dos::standingPicture(emulated.frames, at);
                ASSERT_TRUE(page) << "the emulated run shows no page around frame " << at;
                pageDigest.push_back(*page);
            }
            auto found = k2dos::findScenes(emulated.frames, pageDigest.front(), pageDigest.back());
            ASSERT_TRUE(found) << "the emulated run's scenes cannot be told apart";
            scenes = *found;
            ready = true;
        }
        if (ready && s.graphics()) {
            uint64_t d = k2dos::digest(s.rgb);
            if (auto i = emulated.frames.firstAtOrAfter(d, live)) live = *i;
            if (nextKey < pageDigest.size() && d == pageDigest[nextKey]) {
                box.key(xdotoolName(check.keys[nextKey]));
                ++nextKey;
            } else if (check.scroller && nextKey == pageDigest.size() && !scrollerEsc &&
                       live >= scenes.scroller + kScrollerWatch) {
                box.key("Escape");
                scrollerEsc = true;
                scrollerEscShot = shots.size() - 1;
            }
        }
        if ((scrollerEsc || (!check.scroller && nextKey == pageDigest.size())) && box.exitCode()) {
            // The prompt, once DOS has written it: DOSBox may draw one more
            // frame in the mode that was being left first.
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            for (int i = 0; i < 3 && !shots.back().text(); ++i) shots.push_back(box.screenshot());
            break;
        }
    }
    double dosboxSeconds = box.secondsSinceStart();
    box.stop();
    if (!ready) emulated = emulatedRun.get();
    ASSERT_TRUE(box.exitCode()) << "the walk stopped after " << nextKey << " keys, at emulated frame " << live
                                << " (" << shots.size() << " screenshots in " << dosboxSeconds << " s)";
    ASSERT_EQ(box.exitCode().value_or("none"), "0") << "the program's exit code";
    EXPECT_EQ(asPrinted(box.console()), emulated.console);

    k2dos::Frames all = emulated.frames;
    std::optional<uint64_t> escFrame;
    if (check.scroller) {
        // The scroller's ESC: the first faded picture that is a scroller
        // frame (one drawn while its colours changed is none).
        for (size_t k = scrollerEscShot + 1; k < shots.size() && !escFrame; ++k) {
            const Shot& s = shots[k];
            if (!s.graphics() || emulated.frames.firstAtOrAfter(k2dos::digest(s.rgb), scenes.scroller)) continue;
            if (std::all_of(s.rgb.begin(), s.rgb.end(), [](char c) { return c == 0; })) break;
            for (uint64_t c = live; c < live + 400 && !escFrame; ++c)
                if (samePictureOtherPalette(emulated.frames.pixelsOf(c), s.rgb)) escFrame = c;
        }
        ASSERT_TRUE(escFrame) << "no screenshot after the scroller's ESC shows one of its pictures faded";

        // The emulated run again with its ESC where DOSBox saw it: the frame
        // after *escFrame is the fade's first (a key at retrace N is seen
        // after the picture shown at N + 2).
        fs::create_directories(dir / "emulated-end");
        uint64_t escAt = *escFrame - 2;
        char startAt[32];
        std::snprintf(startAt, sizeof startAt, "%.3f", double(escAt - 20) / kRetracesPerSecond);
        k2test::CommandResult end = k2test::runCommand(
            dir, "KESTEL2 --headless " + check.pcOptions + " --keys '" + emulated.walk.script + "f" +
                     std::to_string(escAt) + ":+Escape f" + std::to_string(escAt + 7) + ":-Escape' --start-at " +
                     startAt + " --frames " + std::to_string(escAt + 1000) + " --png emulated-end");
        ASSERT_EQ(end.status, 0) << end.err;
        k2dos::Frames ending;
        ending.load(dir / "emulated-end");
        ASSERT_EQ(ending.digestAt(*escFrame), emulated.frames.digestAt(*escFrame))
            << "the run again is not the same run up to its ESC";
        all.replaceFrom(*escFrame + 1, ending);
    }
    const uint64_t lastScrollerFrame = escFrame.value_or(UINT64_MAX);

    // Every mode-13h screenshot the program showed (DOSBox names them after
    // it), in rising order. DOSBox draws a frame line by line as its own time
    // passes; where the program's copy to the screen took longer than the
    // beam's blanking, a screenshot shows the new picture above a line and
    // the one before it below.
    uint64_t at = 0;
    std::map<std::string, int> seen;
    int graphics = 0, torn = 0, joinedLines = 0, unseenLines = 0, inARow = 0, mostInARow = 0;
    auto sceneOf = [&](uint64_t i) {
        return i < scenes.rise       ? "opening wipe"
               : i < scenes.pager    ? "figure rise"
               : i < scenes.curtain  ? "text pager"
               : i < scenes.scroller ? "curtain"
               : i <= lastScrollerFrame ? "closing scroller"
                                     : "shutdown fade";
    };
    for (const Shot& s : shots) {
        if (!s.graphics() || s.file.rfind("kestel2_", 0) != 0) continue;
        ++graphics;
        uint64_t d = k2dos::digest(s.rgb);
        if (auto i = all.firstAtOrAfter(d, at)) {
            at = *i;
            inARow = 0;
        } else if (auto t = all.torn(s.rgb, at + 1)) {
            std::printf("  %s drawn while frame %llu became the next: %d lines joined, %d between\n", s.file.c_str(),
                        static_cast<unsigned long long>(t->index), t->joinedLines, t->unseenLines);
            at = t->index + 1;
            ++torn;
            mostInARow = std::max(mostInARow, ++inARow);
            joinedLines += t->joinedLines;
            unseenLines += t->unseenLines;
        } else {
            auto earlier = all.firstAtOrAfter(d, 0);
            ADD_FAILURE() << "screenshot " << s.file << " (" << s.seconds << " s, in " << dir / "dosbox" / "captures"
                          << ") "
                          << (earlier ? "equals only frames before " + std::to_string(at) + " (first " +
                                            std::to_string(*earlier) + ")"
                                      : std::string("equals no frame of the emulated run"));
            continue;
        }
        ++seen[sceneOf(at)];
    }
    // A change on its way to the screen is seen now and then, and not for
    // long: the program's slowest (a mode and the whole picture between two
    // retraces) takes DOSBox a few frames when the host is busy.
    EXPECT_LE(torn * 20, graphics) << torn << " of " << graphics << " pictures drawn while the picture changed";
    EXPECT_LE(mostInARow, 6) << "pictures drawn while the picture changed, in a row";
    std::vector<const char*> scenesSeen = {"opening wipe", "figure rise", "text pager", "curtain"};
    if (check.scroller) scenesSeen.insert(scenesSeen.end(), {"closing scroller", "shutdown fade"});
    for (const char* scene : scenesSeen) EXPECT_GT(seen[scene], 0) << "no screenshot of the " << scene;
    EXPECT_EQ(nextKey, check.keys.size()) << "every page seen and its key pressed";
    if (!check.alsoAFrame.empty()) {
        int w = 0, h = 0;
        std::string pixels = k2test::pngPixels(check.alsoAFrame.string(), w, h);
        EXPECT_TRUE(w == 320 && h == 200 && all.firstAtOrAfter(k2dos::digest(pixels), 0))
            << check.alsoAFrame << " is no frame of the emulated run: take it again from a DOSBox run's captures";
    }

    // Back at the prompt, in text mode.
    // DOSBox with the prompt alone, now that the other is done with the processor.
    Shot promptShot = promptScreen(promptBox);
    ASSERT_TRUE(promptShot.text()) << "DOSBox showed no prompt to compare with";
    EXPECT_TRUE(samePromptScreen(shots.back(), promptShot))
        << "the last screen (" << shots.back().file << ", " << shots.back().width << "x" << shots.back().height
        << ") is not DOS's prompt on a cleared screen (" << dir / "prompt" / "captures" / promptShot.file << ")";

    std::string report;
    for (const auto& [scene, n] : seen) report += " " + scene + " " + std::to_string(n) + ",";
    std::printf(
        "DOSBox: %d mode-13h screenshots of %zu in %.1f s (%d of them drawn while the picture changed: %d lines "
        "joined, %d below them of a state between two retraces):%s the scroller's ESC at emulated frame %lld\n",
        graphics, shots.size(), dosboxSeconds, torn, joinedLines, unseenLines, report.c_str(),
        escFrame ? static_cast<long long>(*escFrame) : -1LL);

    // The sound.
    int rate = 0;
    std::vector<int16_t> reference = k2dos::wavSamples(dir / "emulated.wav", rate);
    ASSERT_EQ(rate, 48000);
    std::vector<int16_t> heard = box.sound();
    k2dos::Loudness ref(reference, rate), got(heard, 32000);
    if (!check.music) {
        EXPECT_LT(got.rms(0, got.seconds()), 1.0) << "DOSBox played sound without music";
        EXPECT_LT(ref.rms(0, ref.seconds()), 1.0) << "the emulated PC played sound without music";
        return;
    }
    // From the music's start to a second before its fade, or to where the
    // sound DOSBox wrote ends: the fade falls at another place in the song
    // in each run, and SDL's writer lags the wall clock by a few seconds.
    double floor = 30;  // about -60 dB
    double start = got.firstAbove(floor), stop = std::min(got.lastAbove(floor) - 2.5, got.seconds() - 1);
    ASSERT_GT(start, 0) << "DOSBox played no sound";
    ASSERT_GT(stop - start, 20) << "DOSBox's music lasted " << stop - start << " s";
    double guess = ref.firstAbove(floor) - start;
    k2dos::Agreement a = k2dos::bestAgreement(ref, got, start, stop - start, guess, 1.0, 0.02);
    std::vector<double> pieces = k2dos::pieceCorrelations(ref, got, start, stop - start, a, 8.0, 0.1);
    double mean = 0, least = 1;
    for (double c : pieces) {
        mean += c / double(pieces.size());
        least = std::min(least, c);
    }
    std::printf(
        "DOSBox's sound: %.1f s compared, loudness correlation %.3f (offset %+.2f s, rate %.4f); in %zu pieces of 8 s "
        "%.3f on average, %.3f the least; level %+.1f dB\n",
        stop - start, a.correlation, a.offset, a.rate, pieces.size(), mean, least, a.levelDb);
    // As a whole the sound follows the emulated run's; piece by piece, each
    // at its own best offset, it is the same music.
    EXPECT_GE(a.correlation, 0.85);
    EXPECT_GE(mean, 0.9);
    EXPECT_GE(least, 0.8);
    // DOSBox's card mixes its voices at a scale of its own, about 5 dB above
    // the card's hardware (the emulated PC's); more than that is a fault.
    EXPECT_LT(std::abs(a.levelDb), 6.0);
}

ShowCheck show(const std::string& name, k2dos::DosBoxSetup setup, const std::string& pcOptions) {
    ShowCheck c;
    c.name = name;
    c.setup = setup;
    c.pcOptions = pcOptions;
    return c;
}

k2dos::DosBoxSetup card(uint16_t port) {
    k2dos::DosBoxSetup s;
    s.port = port;
    return s;
}

TEST(DosBox, WholeShowWithTheCardAt240h) {
    ShowCheck c = show("card-240", card(0x240), "--gus-port 0x240");
    // The README's picture from DOSBox is still one of the run's frames.
    c.alsoAFrame = fs::path(K2_SOURCE_DIR) / "docs" / "dosbox-pager.png";
    checkWholeShow(c);
}

TEST(DosBox, WholeShowWithTheCardAt220h) { checkWholeShow(show("card-220", card(0x220), "--gus-port 0x220")); }

TEST(DosBox, WholeShowWithoutTheCard) {
    k2dos::DosBoxSetup none;
    none.card = false;
    ShowCheck c = show("no-card", none, "--no-gus");
    c.music = false;
    checkWholeShow(c);
}

// Too little memory: DOSBox's own LOADFIX holds most of it, so the program
// fits but the music does not ("Music NOT loaded: not enough memory!") and
// the scroller's blocks do not either, which ends the program in the memory
// manager's own message. The emulated PC has as little: its executable is
// smaller (no code segment of 64 KB), so less memory gives the same.
TEST(DosBox, TooLittleMemory) {
    k2dos::DosBoxSetup little = card(0x240);
    little.before = "LOADFIX -390";
    ShowCheck c = show("memory", little, "--gus-port 0x240 --memory 220");
    c.keys = {"Escape"};
    c.scroller = false;
    c.music = false;
    checkWholeShow(c);
}

}  // namespace
