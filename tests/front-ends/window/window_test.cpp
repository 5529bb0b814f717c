// The window on a virtual X display, with SDL's dummy sound driver: the text
// screen in the window, keys at the PC, the pace of real time, and a clean
// end when the window is closed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "front-ends/window/audio_output.h"
#include "front-ends/window/front_end.h"
#include "front-ends/window/sdl_window.h"
#include "host/media/png_writer.h"
#include "host/run/executable.h"
#include "host/view/keys.h"
#include "startup/program.h"
#include "startup/services.h"
#include "tests/support/command.h"
#include "tests/support/fnv.h"
#include "tests/support/harness.h"
#include "tests/front-ends/window/x_window.h"
#include "tests/support/xvfb.h"
#include "vga/vga.h"

// The X and D-Bus libraries under SDL keep some memory for the life of
// the process; that is theirs, not a leak of this program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so";
}

namespace {

constexpr uint64_t kCloseAtFrame = 140;  // two seconds in

// A small program for the PC: the banner through DOS, then every byte of the
// keyboard controller into `bytes`; at `closeAt` frames it closes the window
// as a person would.
machine::Executable keyEchoProgram(std::vector<uint8_t>& bytes, uint64_t closeAt) {
    kestel::BuildSettings settings = k2test::testBuild();
    machine::Executable exe = host::presentationExecutable(settings);
    exe.entry = [&bytes, closeAt, settings](pc::Pc& pc) {
        kestel::Presentation p(pc, settings);
        kestel::services::printString(pc, p.far(p.layout.banner));
        pc.outb(0x21, 0x02);  // the keyboard's line masked: the program polls
        for (uint64_t frame = 0;; ++frame) {
            kestel::waitForRetrace(p);
            if (pc.inb(0x64) & 1) bytes.push_back(pc.inb(0x60));
            if (frame == closeAt) {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
        }
    };
    return exe;
}

void pushKey(SDL_Scancode sc, bool down, bool repeat = false, Uint16 mod = 0) {
    SDL_Event e{};
    e.key.keysym.mod = mod;
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
}

uint32_t le32(const std::vector<char>& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

bool lit(const uint8_t* rgb, int threshold) { return std::max({rgb[0], rgb[1], rgb[2]}) > threshold; }

}  // namespace

class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = new k2test::VirtualDisplay;
        std::string error;
        started_ = display_->start(error);
        startError_ = error;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // SDL's own software renderer: the same painting, without a GL driver
        // that a virtual display can only emulate slowly.
        setenv("SDL_RENDER_DRIVER", "software", 1);
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started_) << startError_; }

    static k2test::VirtualDisplay* display_;
    static bool started_;
    static std::string startError_;
};

k2test::VirtualDisplay* Window::display_ = nullptr;
bool Window::started_ = false;
std::string Window::startError_;

TEST_F(Window, ShowsTheTextScreenTakesKeysKeepsTimeAndEndsCleanlyWhenClosed) {
    std::string error;

    // Wider than 4:3, so that the picture has black bars left and right.
    const host::Size windowSize{1000, 720};
    auto window = windowed::Window::open(windowed::WindowSettings{std::nullopt, false, windowSize}, error);
    ASSERT_TRUE(window) << error;
    auto audio = windowed::AudioOutput::open(error);
    ASSERT_TRUE(audio) << error;

    // The grey Up key (E0-prefixed), one of SDL's own repeats that must not
    // reach the PC, then A.
    pushKey(SDL_SCANCODE_UP, true);
    pushKey(SDL_SCANCODE_UP, true, true);
    pushKey(SDL_SCANCODE_UP, false);
    pushKey(SDL_SCANCODE_A, true);
    pushKey(SDL_SCANCODE_A, false);

    std::filesystem::path dir = std::filesystem::path(K2_BINARY_DIR) / "tests" / "window-test";
    std::filesystem::create_directories(dir);
    host::Options o;
    o.wavPath = (dir / "run.wav").string();
    o.seconds = 30;  // a bound that the close must beat
    std::vector<uint8_t> keyBytes;
    windowed::PacingStats stats;
    auto start = std::chrono::steady_clock::now();
    int status = windowed::runSession(o, keyEchoProgram(keyBytes, kCloseAtFrame), windowed::Screen{window.get(), audio.get()},
                                 &stats);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(status, 0);
    EXPECT_NEAR(stats.virtualSeconds, kCloseAtFrame / 70.086, 0.05) << "the close ends the run at once";
    EXPECT_GE(wall, 1.8) << "the window keeps to real time";
    EXPECT_GT(stats.framesShown, 70u);
    // The figures --stats prints agree: the average lag of the steady state
    // is within the largest one of it.
    EXPECT_LE(std::fabs(stats.meanLagMs), stats.worstLagMs);
    EXPECT_EQ(keyBytes, (std::vector<uint8_t>{0xE0, 0x48, 0xE0, 0xC8, 0x1E, 0x9E}));

    // The sound file is complete: its header covers every sample, all of the run.
    std::ifstream in(o.wavPath, std::ios::binary);
    std::vector<char> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_NEAR(double(le32(wav, 40)) / 4 / 48000, stats.virtualSeconds, 0.05);

    // What the monitor showed, from the same program on a PC without a window.
    std::vector<uint8_t> unused;
    machine::Machine reference(k2test::pcOptions());
    k2test::FrameGrabber grab([](uint64_t i) { return i == 100; });
    reference.setFrameSink(&grab);
    reference.powerOffAfterFrames(101);
    reference.run(keyEchoProgram(unused, UINT64_MAX));
    ASSERT_EQ(grab.frames.size(), 1u);
    const machine::Frame& shown = grab.frames[0];
    ASSERT_EQ(shown.width, 720);
    ASSERT_EQ(shown.height, 400);

    std::vector<uint8_t> shot;
    host::Size size;
    ASSERT_TRUE(window->screenshot(shot, size, error)) << error;
    ASSERT_EQ(size, windowSize);
    machine::Frame asFrame;
    asFrame.width = size.w;
    asFrame.height = size.h;
    asFrame.rgb = shot;
    host::writePng((dir / "window.png").string(), asFrame, error);

    host::Rect area = host::pictureArea(size);
    ASSERT_EQ(area, (host::Rect{20, 0, 960, 720}));
    auto at = [&](int x, int y) { return &shot[(size_t(y) * size.w + x) * 3]; };
    int barPixelsLit = 0;
    for (int y = 0; y < size.h; ++y)
        for (int x : {0, 10, 19, 980, 990, 999}) barPixelsLit += lit(at(x, y), 8);
    EXPECT_EQ(barPixelsLit, 0) << "the bars beside the 4:3 picture are black";

    // The banner's glyphs where the scaled text row shows them.
    int litInFrame = 0, litSeen = 0, darkInFrame = 0, darkSeen = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 720; ++x) {
            int wx = area.x + int((x + 0.5) * area.w / 720);
            int wy = area.y + int((y + 0.5) * area.h / 400);
            bool expected = lit(shown.pixel(x, y), 85);
            bool seen = lit(at(wx, wy), 60);
            if (expected) {
                ++litInFrame;
                litSeen += seen;
            } else {
                ++darkInFrame;
                darkSeen += !seen;
            }
        }
    }
    ASSERT_GT(litInFrame, 200) << "the banner is on the PC's screen";
    EXPECT_GE(litSeen, litInFrame * 85 / 100) << "banner pixels missing in the window";
    EXPECT_GE(darkSeen, darkInFrame * 95 / 100) << "stray light in the window";
}

TEST_F(Window, AltEnterAndF11ToggleFullscreenAndStayAwayFromThePc) {
    std::string error;
    auto window = windowed::Window::open(windowed::WindowSettings{2, false, std::nullopt}, error);
    ASSERT_TRUE(window) << error;
    EXPECT_EQ(window->outputSize(), (host::Size{640, 480}));
    EXPECT_FALSE(window->fullscreen());
    // Alt reaches the PC as it goes down and up; the Enter pressed with it
    // and F11 do not.
    pushKey(SDL_SCANCODE_LALT, true, false, KMOD_LALT);
    pushKey(SDL_SCANCODE_RETURN, true, false, KMOD_LALT);
    pushKey(SDL_SCANCODE_RETURN, false, false, KMOD_LALT);
    pushKey(SDL_SCANCODE_LALT, false);
    pushKey(SDL_SCANCODE_F11, true);
    pushKey(SDL_SCANCODE_F11, false);
    pushKey(SDL_SCANCODE_F11, true);
    pushKey(SDL_SCANCODE_F11, false);
    pushKey(SDL_SCANCODE_ESCAPE, true);
    pushKey(SDL_SCANCODE_ESCAPE, false);
    host::Options o;
    o.frames = 20;
    o.mute = true;
    std::vector<uint8_t> keyBytes;
    windowed::PacingStats stats;
    // Muted: the window keeps to the wall clock.
    int status = windowed::runSession(o, keyEchoProgram(keyBytes, UINT64_MAX), windowed::Screen{window.get(), nullptr}, &stats);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(keyBytes, (std::vector<uint8_t>{0x38, 0xB8, 0x01, 0x81}));
    // Three toggles: fullscreen at the end, over the whole virtual screen.
    EXPECT_TRUE(window->fullscreen());
    EXPECT_EQ(window->outputSize(), (host::Size{1280, 1024}));
    // The X window itself is that large, at the top left, though no window
    // manager made it so (the virtual display has none): the picture is
    // not cut off.
    EXPECT_EQ(k2test::xWindowPlace("kestel2"), (std::array<int, 4>{0, 0, 1280, 1024}));
    EXPECT_GT(stats.framesShown, 0u);
}

namespace {

// Events pushed from another thread at moments of the wall clock, as a
// person at the window would make them.
class Person {
public:
    ~Person() {
        if (thread_.joinable()) thread_.join();
    }
    void at(double seconds, std::function<void()> what) { steps_.push_back({seconds, std::move(what)}); }
    void start() {
        thread_ = std::thread([this] {
            auto begin = std::chrono::steady_clock::now();
            for (auto& [t, what] : steps_) {
                std::this_thread::sleep_until(begin + std::chrono::duration<double>(t));
                what();
            }
        });
    }

private:
    std::vector<std::pair<double, std::function<void()>>> steps_;
    std::thread thread_;
};

void tap(SDL_Scancode sc) {
    pushKey(sc, true);
    pushKey(sc, false);
}

void closeWindow() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void dropFile(const std::string& path) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path.c_str());
    SDL_PushEvent(&e);
}

using k2test::slurp;

std::filesystem::path freshDir(const std::string& name) { return k2test::freshDir("window-test", name); }

}  // namespace

TEST(WindowKeys, OnlyTheFrontEndsOwnFunctionKeysStayAwayFromThePc) {
    const std::map<SDL_Scancode, host::HostAction> kOwn = {
        {SDL_SCANCODE_F1, host::HostAction::Overlay},    {SDL_SCANCODE_F5, host::HostAction::Pause},
        {SDL_SCANCODE_PAUSE, host::HostAction::Pause},   {SDL_SCANCODE_F6, host::HostAction::Step},
        {SDL_SCANCODE_F7, host::HostAction::Back},       {SDL_SCANCODE_F8, host::HostAction::Forward},
        {SDL_SCANCODE_F9, host::HostAction::NextScene},  {SDL_SCANCODE_F11, host::HostAction::Fullscreen},
        {SDL_SCANCODE_F12, host::HostAction::Screenshot},
    };
    int toThePc = 0, pcKeys = 0, ownPcKeys = 0;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        auto key = SDL_Scancode(sc);
        auto action = windowed::hostActionFor(key, 0);
        bool pcs = windowed::pcKeyFor(key).has_value();
        pcKeys += pcs;
        auto it = kOwn.find(key);
        if (it != kOwn.end()) {
            EXPECT_EQ(action, it->second) << SDL_GetScancodeName(key);
            ownPcKeys += pcs;
            continue;
        }
        EXPECT_FALSE(action) << SDL_GetScancodeName(key) << " is the PC's";
        toThePc += pcs;
    }
    // Every other key of the PC's keyboard goes to it: all but eight of its
    // function keys (Pause has no key of the PC's to lose).
    EXPECT_EQ(ownPcKeys, 8);
    EXPECT_EQ(toThePc, pcKeys - 8);
    EXPECT_GT(toThePc, 90);
    EXPECT_EQ(windowed::hostActionFor(SDL_SCANCODE_RETURN, KMOD_LALT), host::HostAction::Fullscreen);
    EXPECT_EQ(windowed::hostActionFor(SDL_SCANCODE_KP_ENTER, KMOD_RALT), host::HostAction::Fullscreen);
    EXPECT_FALSE(windowed::hostActionFor(SDL_SCANCODE_RETURN, 0));
    // The page names keys as browsers do, and keeps the same ones.
    for (const auto& [sc, action] : kOwn) {
        std::string name = SDL_GetScancodeName(sc);
        EXPECT_EQ(host::hostActionForCode(name), action) << name;
    }
    EXPECT_FALSE(host::hostActionForCode("F2"));
    EXPECT_FALSE(host::hostActionForCode("KeyP"));
}

TEST_F(Window, FunctionKeysOfItsOwnNeverReachThePcOthersDoAndF12SavesWhatItShows) {
    std::string error;
    auto window = windowed::Window::open(windowed::WindowSettings{2, false, std::nullopt}, error);
    ASSERT_TRUE(window) << error;
    auto dir = freshDir("own-keys");
    // F1 overlay on; F2, F3, F4, F10, P and A the PC's; F11 twice; Pause
    // twice (paused, and on again); F12 a screenshot.
    for (SDL_Scancode sc : {SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_F10,
                            SDL_SCANCODE_F11, SDL_SCANCODE_F11, SDL_SCANCODE_PAUSE, SDL_SCANCODE_PAUSE,
                            SDL_SCANCODE_P, SDL_SCANCODE_A})
        tap(sc);
    host::Options o;
    o.frames = 120;
    o.mute = true;
    o.screenshotDir = (dir / "shots").string();
    std::vector<uint8_t> keyBytes;
    Person person;
    person.at(1.0, [] { tap(SDL_SCANCODE_F12); });
    person.start();
    testing::internal::CaptureStdout();
    int status = windowed::runSession(o, keyEchoProgram(keyBytes, UINT64_MAX), windowed::Screen{window.get(), nullptr});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(keyBytes, (std::vector<uint8_t>{0x3C, 0xBC, 0x3D, 0xBD, 0x3E, 0xBE, 0x44, 0xC4, 0x19, 0x99, 0x1E, 0x9E}));
    EXPECT_FALSE(window->fullscreen());

    // The screenshot: named on standard output, at the PC's own resolution,
    // with the overlay's panel over the bottom of the text screen.
    std::vector<std::filesystem::path> shots;
    for (const auto& e : std::filesystem::directory_iterator(dir / "shots")) shots.push_back(e.path());
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_NE(out.find("kestel2: screenshot " + shots[0].string()), std::string::npos) << out;
    std::string png = slurp(shots[0]);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(le32(std::vector<char>(png.begin(), png.end()), 16), 0xD0020000u) << "720 wide";   // big-endian 720
    EXPECT_EQ(le32(std::vector<char>(png.begin(), png.end()), 20), 0x90010000u) << "400 high";   // big-endian 400
}

TEST_F(Window, ASessionSavedThereIsPlayedAgainHeadlessFrameForFrameAndSampleForSample) {
    std::string error;
    auto window = windowed::Window::open(windowed::WindowSettings{2, false, std::nullopt}, error);
    ASSERT_TRUE(window) << error;
    auto audio = windowed::AudioOutput::open(error);
    ASSERT_TRUE(audio) << error;
    auto dir = freshDir("saved-session");
    // From 16 s: the pager's first page comes up; SPACE turns it; a pause;
    // the overlay; ESC leaves the pager; then the window is closed.
    Person person;
    person.at(1.0, [] { tap(SDL_SCANCODE_SPACE); });
    person.at(1.6, [] { tap(SDL_SCANCODE_F5); });
    person.at(2.1, [] { tap(SDL_SCANCODE_F5); });
    person.at(2.3, [] { tap(SDL_SCANCODE_F1); });
    person.at(3.5, [] { tap(SDL_SCANCODE_ESCAPE); });
    person.at(4.5, [] { closeWindow(); });
    host::Options live;
    live.modulePath = K2_SOURCE_DIR "/assets/kestel2.mod";
    live.startAt = 16;
    live.pngDir = (dir / "live").string();
    live.pngEvery = 5;
    live.wavPath = (dir / "live.wav").string();
    live.saveKeysPath = (dir / "keys.txt").string();
    person.start();
    int status = windowed::runSession(live, windowed::Screen{window.get(), audio.get()});
    ASSERT_EQ(status, 0);
    std::string keys = slurp(dir / "keys.txt");
    EXPECT_NE(keys.find(":+Space"), std::string::npos) << keys;
    EXPECT_NE(keys.find(":+Escape"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("F1"), std::string::npos) << "the window's own keys are not the PC's: " << keys;
    auto at = keys.find("--frames ");
    ASSERT_NE(at, std::string::npos) << keys;
    uint64_t frames = std::stoull(keys.substr(at + 9));

    host::Options again;
    again.headless = true;
    again.modulePath = live.modulePath;
    again.startAt = 16;
    again.keys = "@" + (dir / "keys.txt").string();
    again.frames = frames;
    again.pngDir = (dir / "again").string();
    again.pngEvery = 5;
    again.wavPath = (dir / "again.wav").string();
    testing::internal::CaptureStdout();
    ASSERT_EQ(windowed::runSession(again), 0);
    testing::internal::GetCapturedStdout();

    std::vector<std::string> seen, replayed;
    for (const auto& e : std::filesystem::directory_iterator(dir / "live")) seen.push_back(e.path().filename());
    for (const auto& e : std::filesystem::directory_iterator(dir / "again")) replayed.push_back(e.path().filename());
    std::sort(seen.begin(), seen.end());
    std::sort(replayed.begin(), replayed.end());
    ASSERT_GT(seen.size(), 40u);
    EXPECT_EQ(replayed, seen);
    for (const std::string& f : seen)
        EXPECT_EQ(k2test::fnv1a64Hex(slurp(dir / "again" / f)), k2test::fnv1a64Hex(slurp(dir / "live" / f))) << f;
    std::string a = slurp(dir / "live.wav"), b = slurp(dir / "again.wav");
    EXPECT_GT(a.size(), 44u + 48000 * 4 * 3);
    EXPECT_EQ(k2test::fnv1a64Hex(b), k2test::fnv1a64Hex(a));
}

TEST_F(Window, AModuleDroppedOnItStartsThePresentationAgainWithThatModule) {
    std::string error;
    auto window = windowed::Window::open(windowed::WindowSettings{2, false, std::nullopt}, error);
    ASSERT_TRUE(window) << error;
    auto dir = freshDir("drop");
    // Bytes that no module holds: the loader says so on the text screen.
    std::string garbage = (dir / "notes.mod").string();
    std::ofstream(garbage, std::ios::binary) << std::string(3000, '\xFF');
    Person person;
    person.at(2.5, [garbage] { dropFile(garbage); });
    person.at(4.5, [] { closeWindow(); });
    host::Options o;
    o.mute = true;
    o.modulePath = K2_SOURCE_DIR "/assets/kestel2.mod";
    person.start();
    testing::internal::CaptureStdout();
    int status = windowed::runSession(o, windowed::Screen{window.get(), nullptr});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    // Started twice: the card and its module, then the card and the dropped file refused.
    size_t first = out.find("KESTEL2"), second = out.find("KESTEL2", first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, second).find("NOT loaded"), std::string::npos) << out;
    EXPECT_NE(out.find("Music NOT loaded: not a playable module!", second), std::string::npos) << out;
}

namespace {

// How far the PC program of a test has got: its runs and its frames, as the
// program counts them (on the run's own thread), for a person's thread to
// wait on.
struct Progress {
    std::atomic<int> runs{0};
    std::atomic<uint64_t> frame{0};
};

// The banner, then frames; at frame `pushAt` of its first run a person
// pauses and presses `seek`.
machine::Executable seekingProgram(Progress& progress, uint64_t pushAt, SDL_Scancode seek) {
    kestel::BuildSettings settings = k2test::testBuild();
    machine::Executable exe = host::presentationExecutable(settings);
    exe.entry = [&progress, pushAt, seek, settings](pc::Pc& pc) {
        kestel::Presentation p(pc, settings);
        int run = ++progress.runs;
        kestel::services::printString(pc, p.far(p.layout.banner));
        for (uint64_t frame = 0;; ++frame) {
            kestel::waitForRetrace(p);
            progress.frame = frame;
            if (run == 1 && frame == pushAt) {
                tap(SDL_SCANCODE_PAUSE);
                tap(seek);
            }
        }
    };
    return exe;
}

// Waits (on the person's thread) until the program is in run `run` past
// `frame` and has stood still for a second, as it does while paused; then
// closes the window. A bound of a minute keeps a failure from hanging.
void closeOncePausedAt(const Progress& progress, int run, uint64_t frame) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    uint64_t seen = UINT64_MAX;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
        uint64_t now = progress.frame;
        if (now != seen) {
            seen = now;
            since = std::chrono::steady_clock::now();
        } else if (progress.runs == run && now >= frame && std::chrono::steady_clock::now() - since > std::chrono::seconds(1)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    closeWindow();
}

}  // namespace

TEST_F(Window, SeekingWhilePausedShowsTheMomentSoughtAndTheBannerOnce) {
    struct Case {
        const char* name;
        SDL_Scancode key;
        int runs;         // going back is a run again
        uint64_t landsAt;  // the frame of the moment sought, from frame 1400 (20 s)
    };
    for (const Case& c : {Case{"F7", SDL_SCANCODE_F7, 2, 700}, Case{"F8", SDL_SCANCODE_F8, 1, 2101}}) {
        std::string error;
        auto window = windowed::Window::open(windowed::WindowSettings{1, false, std::nullopt}, error);
        ASSERT_TRUE(window) << error;
        Progress progress;
        std::thread person([&] { closeOncePausedAt(progress, c.runs, c.landsAt - 1); });
        host::Options o;
        o.mute = true;
        o.startAt = 19.9;
        testing::internal::CaptureStdout();
        int status = windowed::runSession(o, seekingProgram(progress, 1400, c.key), windowed::Screen{window.get(), nullptr});
        std::string out = testing::internal::GetCapturedStdout();
        person.join();
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(progress.runs, c.runs) << c.name;
        // The picture of the moment sought, not the power-on screen of the
        // run again (F7), nor the picture of the pause (F8).
        ASSERT_TRUE(window->hasFrame());
        // (The program counts its frames from a few retraces after power-on.)
        EXPECT_NEAR(double(window->shown().index), double(c.landsAt), 8.0) << c.name;
        // The run again prints what the first one printed: it is not printed twice.
        size_t banner = out.find("TEST BANNER");
        ASSERT_NE(banner, std::string::npos) << out;
        EXPECT_EQ(out.find("TEST BANNER", banner + 1), std::string::npos) << c.name << ": " << out;
    }
}

TEST_F(Window, WhatAKeyCouldNotDoAndWhatIsWrongWithTheModuleAreSaidOverThePicture) {
    std::string error;
    auto window = windowed::Window::open(windowed::WindowSettings{1, false, std::nullopt}, error);
    ASSERT_TRUE(window) << error;
    auto dir = freshDir("notice");
    host::Options o;
    o.mute = true;
    o.wavPath = (dir / "run.wav").string();
    // F7 with a capture file: refused, on standard error and in the window.
    pushKey(SDL_SCANCODE_F7, true);
    pushKey(SDL_SCANCODE_F7, false);
    std::vector<uint8_t> keyBytes;
    testing::internal::CaptureStderr();
    int status = windowed::runSession(o, keyEchoProgram(keyBytes, 40), windowed::Screen{window.get(), nullptr});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    const std::string refused = "going back runs the presentation again from the start, which the capture files cannot follow";
    EXPECT_NE(err.find("kestel2: " + refused), std::string::npos) << err;
    EXPECT_EQ(window->saying().rfind(refused, 0), 0u) << window->saying();
    // On the picture: the bottom of the window changes when the line goes.
    std::vector<uint8_t> with, without;
    host::Size size;
    ASSERT_TRUE(window->screenshot(with, size, error)) << error;
    window->say("");
    ASSERT_TRUE(window->screenshot(without, size, error)) << error;
    size_t differ = 0;
    for (size_t i = 0; i < with.size(); ++i) differ += with[i] != without[i];
    EXPECT_GT(differ, 1000u) << "the line is drawn over the picture";

    // A module append-module would refuse is said before the run, there too,
    // with what follows it (a device goes on past any module's end).
    std::filesystem::remove(dir / "m.mod");
    std::filesystem::create_symlink("/dev/zero", dir / "m.mod");
    host::Options m;
    m.mute = true;
    m.modulePath = (dir / "m.mod").string();
    closeWindow();  // at the first retrace: the line is said before the run
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    status = windowed::runSession(m, windowed::Screen{window.get(), nullptr});
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    const std::string why = m.modulePath + " is not a MOD file";
    EXPECT_EQ(err.rfind("kestel2: warning: " + why, 0), 0u) << err;
    EXPECT_EQ(window->saying().rfind(why, 0), 0u) << window->saying();
    EXPECT_NE(window->saying().find("; " + m.modulePath + ": it goes on past the"), std::string::npos) << window->saying();
}

namespace {

// A shell line that starts an X server of its own, its number in dpy.txt and
// its process in $x, and waits for it.
const char* kOwnXServer =
    "rm -f dpy.txt; Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>dpy.txt 2>/dev/null & x=$!; n=0; "
    "until [ -s dpy.txt ] || [ $n -gt 3000 ]; do n=$((n+1)); sleep 0.02; done; export DISPLAY=:$(cat dpy.txt); ";

}  // namespace

TEST(WindowProgram, LosingTheDisplayOrTheWindowEndsTheRunWithItsFilesFinishedAndStatusOne) {
    struct Case {
        const char* name;
        const char* how;  // the shell line that takes the display or the window away
        const char* says;
    };
    const Case kCases[] = {
        {"server-gone", "kill $x", "kestel2: the display went away (the X server, or the connection to it): the run ends here, "
                                   "its capture files and saved keys finished\n"},
        // Another program destroys the window (as xdotool windowclose does), and SDL's
        // requests for it fail from then on.
        {"window-destroyed", "xdotool search --name kestel2 windowclose",
         "kestel2: the window was destroyed by another program: the run ends here, its capture files and saved keys "
         "finished\n"},
    };
    for (const Case& c : kCases) {
        if (std::string(c.name) == "window-destroyed" && std::system("command -v xdotool >/dev/null") != 0) {
            ADD_FAILURE() << "xdotool is missing (scripts/setup.sh test installs it)";
            continue;
        }
        auto dir = freshDir(std::string("display-lost-") + c.name);
        // Taken away while the window shows the run and writes its files.
        k2test::CommandResult r = k2test::runCommand(
            dir, std::string("timeout -s KILL 100 bash -c '") + kOwnXServer +
                     "SDL_AUDIODRIVER=dummy KESTEL2 --seconds 60 --wav run.wav --save-keys keys.txt & k=$!; n=0; "
                     "until [ \"$(stat -c %s run.wav.part-* 2>/dev/null | head -1)\" -gt 100000 ] 2>/dev/null || [ $n -gt 3000 ]; "
                     "do n=$((n+1)); sleep 0.02; done; " + c.how + "; wait $k; s=$?; kill $x 2>/dev/null; exit $s'");
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        std::string wav = slurp(dir / "run.wav");
        ASSERT_GT(wav.size(), 100000u) << c.name;
        EXPECT_EQ(le32(std::vector<char>(wav.begin(), wav.end()), 40), wav.size() - 44) << "the header covers every sample";
        EXPECT_NE(slurp(dir / "keys.txt").find("# kestel2 keys"), std::string::npos) << c.name;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    }
}

TEST(WindowProgram, DrawsWithTheCheaperRendererAndWithoutTheSoundLibrarysNoise) {
    auto dir = freshDir("renderer");
    // SDL's own choice on a machine without a graphics chip is OpenGL drawn
    // by the processor; kestel2 takes SDL's software renderer instead, and
    // --stats says which. Without a sound card, one line says so.
    k2test::CommandResult r = k2test::runCommand(
        dir, std::string("timeout -s KILL 100 bash -c '") + kOwnXServer +
                 "env -u SDL_RENDER_DRIVER -u SDL_AUDIODRIVER KESTEL2 --seconds 1 --stats; s=$?; kill $x; exit $s'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kestel2: the window drawn by SDL's software renderer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
    // Asked for by name, a renderer is taken as it is.
    k2test::CommandResult gl = k2test::runCommand(
        dir, std::string("timeout -s KILL 100 bash -c '") + kOwnXServer +
                 "SDL_RENDER_DRIVER=opengl SDL_AUDIODRIVER=dummy KESTEL2 --seconds 1 --stats; s=$?; kill $x; exit $s'");
    EXPECT_EQ(gl.status, 0) << gl.err;
    if (gl.err.find("drawn by SDL's software renderer") == std::string::npos) {
        EXPECT_NE(gl.err.find("kestel2: the window drawn by SDL's opengl renderer\n"), std::string::npos) << gl.err;
    }
}

TEST(WindowProgram, ASignalWhileTheWindowOpensEndsTheRunWithItsFilesMade) {
    auto dir = freshDir("signal-while-opening");
    // The X server stopped: kestel2 waits for it inside the opening of its
    // window, connected, when the signal comes; then the server goes on.
    k2test::CommandResult r = k2test::runCommand(
        dir, std::string("timeout -s KILL 100 bash -c '") + kOwnXServer +
                 "kill -STOP $x; SDL_AUDIODRIVER=dummy KESTEL2 --seconds 60 --wav run.wav --save-keys keys.txt & k=$!; n=0; "
                 "until ls -l /proc/$k/fd 2>/dev/null | grep -q socket || [ $n -gt 3000 ]; do n=$((n+1)); sleep 0.02; done; "
                 "kill -TERM $k; kill -CONT $x; wait $k; s=$?; kill $x; exit $s'");
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_NE(r.err.find("kestel2: stopped by signal 15; the capture files are complete\n"), std::string::npos) << r.err;
    std::string wav = slurp(dir / "run.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(le32(std::vector<char>(wav.begin(), wav.end()), 40), wav.size() - 44);
    EXPECT_NE(slurp(dir / "keys.txt").find("# kestel2 keys"), std::string::npos);
}
