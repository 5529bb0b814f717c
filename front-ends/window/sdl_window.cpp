#include "front-ends/window/sdl_window.h"

#include <cstdlib>

namespace windowed {

namespace {

// SDL's software renderer draws into the window's pixels; left to itself, SDL
// keeps those in an OpenGL texture, which on a display without a graphics
// chip costs more than the whole presentation. The desktop's own shared
// memory image is the cheap way there.
void drawInTheWindowsOwnPixels() { SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"); }

}  // namespace

std::unique_ptr<Window> Window::open(const WindowSettings& settings, std::string& error) {
    // The run handles Ctrl+C itself, to finish its capture files.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    bool desktop = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    // With no desktop to talk to, only the console's own display is worth a
    // try; SDL would otherwise knock on Wayland's door and then settle for a
    // window that nobody can see.
    if (!requested && !desktop) SDL_SetHint(SDL_HINT_VIDEODRIVER, "KMSDRM");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = desktop ? SDL_GetError() : "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return nullptr;
    }
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && !(requested && driver == requested)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error = "the desktop could not be reached, only SDL's " + driver + " driver answered";
        return nullptr;
    }
    std::unique_ptr<Window> w(new Window);
    host::Size size;
    if (settings.size) {
        size = *settings.size;
    } else {
        SDL_Rect usable{};
        host::Size desktop;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            // Leave room for the title bar and the frame the desktop adds.
            desktop = host::Size{usable.w - 16, usable.h - 48};
        }
        size = host::windowSize(settings.scale, desktop);
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    w->window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
    if (!w->window_) {
        error = std::string("cannot open the window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // No vsync: the PC's 70 Hz sets the pace, not the host's screen.
    // SDL's choice of renderer, which SDL_RENDER_DRIVER can override.
    const char* wanted = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (wanted && SDL_strcasecmp(wanted, "software") == 0) drawInTheWindowsOwnPixels();
    w->renderer_ = SDL_CreateRenderer(w->window_, -1, 0);
    if (!w->renderer_) {
        drawInTheWindowsOwnPixels();
        w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!w->renderer_) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        SDL_DestroyWindow(w->window_);
        w->window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    w->painter_ = std::make_unique<ScreenPainter>(w->renderer_);
    w->painter_->paintBlack();
    SDL_RenderPresent(w->renderer_);
    return w;
}

Window::~Window() {
    painter_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    // SDL's video stays up until the process ends: shutting it down unloads
    // the X libraries, which keep memory of their own to the end anyway.
    if (window_) SDL_DestroyWindow(window_);
}

bool Window::fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

void Window::toggleFullscreen() {
    SDL_SetWindowFullscreen(window_, fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    repaint();
}

std::optional<host::HostAction> hostActionFor(SDL_Scancode key, Uint16 modifiers) {
    bool enter = key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER;
    if (enter && (modifiers & KMOD_ALT)) return host::HostAction::Fullscreen;
    return host::hostActionForUsage(int(key));
}

void Window::repaint() {
    std::string ignored;
    painter_->invalidate();
    if (hasFrame_) painter_->paint(last_, ignored, nullptr, overlayShown());
    else painter_->paintBlack();
    SDL_RenderPresent(renderer_);
}

void Window::releaseAll(std::vector<KeyEvent>& keys) {
    for (SDL_Scancode sc : held_)
        if (auto k = pcKeyFor(sc)) keys.push_back(KeyEvent{*k, false});
    held_.clear();
    swallowed_.clear();
}

void Window::pollEvents(WindowInput& in) {
    std::vector<KeyEvent>& keys = in.keys;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            in.closed = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) in.closed = true;
            // A key let go while another program had the keyboard never
            // comes back up here: the PC would see it held and repeating.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) releaseAll(keys);
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                repaint();
            break;
        case SDL_DROPFILE:
            if (e.drop.file) {
                in.dropped.emplace_back(e.drop.file);
                SDL_free(e.drop.file);
            }
            break;
        case SDL_KEYDOWN: {
            // The PC's keyboard makes its own repeats from the held key.
            if (e.key.repeat) break;
            SDL_Scancode sc = e.key.keysym.scancode;
            if (auto action = hostActionFor(sc, e.key.keysym.mod)) {
                // Never the PC's, going down or coming up.
                swallowed_.insert(sc);
                if (*action == host::HostAction::Fullscreen) toggleFullscreen();
                else in.actions.push_back(*action);
                break;
            }
            auto k = pcKeyFor(sc);
            if (!k || held_.count(sc)) break;
            held_.insert(sc);
            keys.push_back(KeyEvent{*k, true});
            break;
        }
        case SDL_KEYUP: {
            SDL_Scancode sc = e.key.keysym.scancode;
            if (swallowed_.erase(sc)) break;
            if (!held_.erase(sc)) break;
            if (auto k = pcKeyFor(sc)) keys.push_back(KeyEvent{*k, false});
            break;
        }
        default:
            break;
        }
    }
}

bool Window::show(const machine::Frame& frame, std::string& error, const host::OverlayContent* overlay) {
    last_ = frame;
    lastOverlay_ = overlay ? *overlay : host::OverlayContent{};
    hasFrame_ = true;
    bool changed = true;
    if (!painter_->paint(frame, error, &changed, overlayShown())) return false;
    // A picture the same as the one on screen is not presented again.
    if (changed) SDL_RenderPresent(renderer_);
    return true;
}

bool Window::screenshot(std::vector<uint8_t>& rgb, host::Size& size, std::string& error) {
    // What was presented may be gone from the back buffer: paint it again.
    painter_->invalidate();
    if (hasFrame_) {
        if (!painter_->paint(last_, error, nullptr, overlayShown())) return false;
    } else {
        painter_->paintBlack();
    }
    return painter_->readPixels(rgb, size, error);
}

}  // namespace windowed
