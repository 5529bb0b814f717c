// The window on a virtual X display, with SDL's dummy sound driver: the text
// screen in the window, keys at the PC, the pace of real time, and a clean
// end when the window is closed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/audio_output.h"
#include "app/png_writer.h"
#include "app/presentation.h"
#include "app/session.h"
#include "app/window.h"
#include "startup/program.h"
#include "startup/services.h"
#include "tests/app/xvfb.h"
#include "tests/support/harness.h"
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
    machine::Executable exe = app::presentationExecutable(settings);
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
    const app::Size windowSize{1000, 720};
    auto window = app::Window::open(app::WindowSettings{std::nullopt, false, windowSize}, error);
    ASSERT_TRUE(window) << error;
    auto audio = app::AudioOutput::open(error);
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
    app::Options o;
    o.wavPath = (dir / "run.wav").string();
    o.seconds = 30;  // a bound that the close must beat
    std::vector<uint8_t> keyBytes;
    app::PacingStats stats;
    auto start = std::chrono::steady_clock::now();
    int status = app::runSession(o, keyEchoProgram(keyBytes, kCloseAtFrame), app::Screen{window.get(), audio.get()},
                                 &stats);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(status, 0);
    EXPECT_NEAR(stats.virtualSeconds, kCloseAtFrame / 70.086, 0.05) << "the close ends the run at once";
    EXPECT_GE(wall, 1.8) << "the window keeps to real time";
    EXPECT_GT(stats.framesShown, 70u);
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
    app::Size size;
    ASSERT_TRUE(window->screenshot(shot, size, error)) << error;
    ASSERT_EQ(size, windowSize);
    machine::Frame asFrame;
    asFrame.width = size.w;
    asFrame.height = size.h;
    asFrame.rgb = shot;
    app::writePng((dir / "window.png").string(), asFrame, error);

    app::Rect area = app::pictureArea(size);
    ASSERT_EQ(area, (app::Rect{20, 0, 960, 720}));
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
    auto window = app::Window::open(app::WindowSettings{2, false, std::nullopt}, error);
    ASSERT_TRUE(window) << error;
    EXPECT_EQ(window->outputSize(), (app::Size{640, 480}));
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
    app::Options o;
    o.frames = 20;
    o.mute = true;
    std::vector<uint8_t> keyBytes;
    app::PacingStats stats;
    // Muted: the window keeps to the wall clock.
    int status = app::runSession(o, keyEchoProgram(keyBytes, UINT64_MAX), app::Screen{window.get(), nullptr}, &stats);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(keyBytes, (std::vector<uint8_t>{0x38, 0xB8, 0x01, 0x81}));
    // Three toggles: fullscreen at the end, over the whole virtual screen.
    EXPECT_TRUE(window->fullscreen());
    EXPECT_EQ(window->outputSize(), (app::Size{1280, 1024}));
    EXPECT_GT(stats.framesShown, 0u);
}
