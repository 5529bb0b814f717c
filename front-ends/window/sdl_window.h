// The window: the PC's monitor in a 4:3 area, sharp at any size, and the
// host's keyboard as the PC's keyboard.
#pragma once

#include <SDL.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "front-ends/window/scancodes.h"
#include "front-ends/window/screen_painter.h"
#include "host/view/keys.h"
#include "host/view/overlay.h"
#include "host/view/scaling.h"
#include "machine/frame.h"

namespace windowed {

struct WindowSettings {
    std::optional<int> scale;
    bool fullscreen = false;
    std::optional<host::Size> size;  // an exact size in place of the scale
};

struct KeyEvent {
    host::PcKey key;
    bool down = false;
};

// What the host sent the window since the last look.
struct WindowInput {
    std::vector<KeyEvent> keys;        // for the PC, in order
    std::vector<host::HostAction> actions;   // the window's own keys, as they went down
    std::vector<std::string> dropped;  // files dropped on the window
    bool closed = false;
    bool lost = false;                 // the display went away (the X server, or our connection to it)
    bool destroyed = false;            // another program destroyed the window
};

// What a key does in the window: an action of its own, or nothing (it goes
// to the PC). Alt+Enter is fullscreen too.
std::optional<host::HostAction> hostActionFor(SDL_Scancode key, Uint16 modifiers);

class Window {
public:
    static constexpr const char* kTitle = "kestel2";

    // Opens the window; without a display says why in `error` and returns null.
    static std::unique_ptr<Window> open(const WindowSettings& settings, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Handles what the host sent since the last call. Fullscreen is the
    // window's own business; the other actions are the caller's.
    void pollEvents(WindowInput& input);
    // Shows the frame, with the overlay over it when one is given; a frame
    // and overlay the same as those on screen are not presented again.
    bool show(const machine::Frame& frame, std::string& error, const host::OverlayContent* overlay = nullptr);
    // The frame on screen and what the overlay showed over it.
    const machine::Frame& shown() const { return last_; }
    const host::OverlayContent& shownOverlay() const { return lastOverlay_; }
    // The window's pixels showing the last frame, as the window shows it.
    bool screenshot(std::vector<uint8_t>& rgb, host::Size& size, std::string& error);
    host::Size outputSize() const { return painter_->outputSize(); }
    void toggleFullscreen();
    bool fullscreen() const;
    bool hasFrame() const { return hasFrame_; }
    // A line for the person over the picture for a few seconds (a key that
    // did nothing, and why); the next one takes its place.
    void say(const std::string& line);
    const std::string& saying() const { return notice_; }
    // The renderer drawing the window ("software", "opengl", ...), and why
    // that one when it was not SDL's first choice.
    const std::string& rendererName() const { return rendererName_; }
    const std::string& rendererWhy() const { return rendererWhy_; }

private:
    Window() = default;
    void releaseAll(std::vector<KeyEvent>& keys);
    const host::OverlayContent* overlayShown() const { return lastOverlay_.mode == host::OverlayMode::Off ? nullptr : &lastOverlay_; }
    void repaint();
    bool chooseRenderer(std::string& error);
    void watchTheDisplay();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<ScreenPainter> painter_;
    machine::Frame last_;
    host::OverlayContent lastOverlay_;
    bool hasFrame_ = false;
    std::set<SDL_Scancode> held_;      // down at the PC
    std::set<SDL_Scancode> swallowed_; // down, but used by the window itself
    std::string rendererName_, rendererWhy_;
    std::string notice_;
    std::chrono::steady_clock::time_point noticeUntil_;
    // Without a window manager to make it so, fullscreen is the window
    // itself made as large as its display, at its top left.
    bool windowManager_ = true;
    bool ownFullscreen_ = false;
    SDL_Rect windowed_{};  // where the window was before that
};

}  // namespace windowed
