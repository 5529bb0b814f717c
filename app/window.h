// The window: the PC's monitor in a 4:3 area, sharp at any size, and the
// host's keyboard as the PC's keyboard.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/scaling.h"
#include "app/scancodes.h"
#include "app/screen_painter.h"
#include "machine/frame.h"

namespace app {

struct WindowSettings {
    std::optional<int> scale;
    bool fullscreen = false;
    std::optional<Size> size;  // an exact size in place of the scale
};

struct KeyEvent {
    PcKey key;
    bool down = false;
};

class Window {
public:
    static constexpr const char* kTitle = "kestel2";

    // Opens the window; without a display says why in `error` and returns null.
    static std::unique_ptr<Window> open(const WindowSettings& settings, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Handles what the host sent since the last call: keys for the PC come
    // out in `keys`, in order; `true` means the window was closed.
    bool pollEvents(std::vector<KeyEvent>& keys);
    bool show(const machine::Frame& frame, std::string& error);
    // The window's pixels showing the last frame, as the window shows it.
    bool screenshot(std::vector<uint8_t>& rgb, Size& size, std::string& error);
    Size outputSize() const { return painter_->outputSize(); }
    void toggleFullscreen();
    bool fullscreen() const;
    bool hasFrame() const { return hasFrame_; }

private:
    Window() = default;
    void releaseAll(std::vector<KeyEvent>& keys);
    void repaint();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<ScreenPainter> painter_;
    machine::Frame last_;
    bool hasFrame_ = false;
    std::set<SDL_Scancode> held_;      // down at the PC
    std::set<SDL_Scancode> swallowed_; // down, but used by the window itself
};

}  // namespace app
