#include "front-ends/window/sdl_window.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>

namespace windowed {

namespace {

// SDL's software renderer draws into the window's pixels; left to itself, SDL
// keeps those in an OpenGL texture, which on a display without a graphics
// chip costs more than the whole presentation. The desktop's own shared
// memory image is the cheap way there.
void drawInTheWindowsOwnPixels() { SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"); }

// What draws an OpenGL renderer's pictures: the graphics chip's driver, or
// (Mesa's llvmpipe, softpipe, swrast) the processor. The renderer's context
// is the current one.
std::string glRendererString() {
    constexpr unsigned kGlRenderer = 0x1F01;
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* s = get ? get(kGlRenderer) : nullptr;
    return s ? reinterpret_cast<const char*>(s) : "";
}

bool drawnByTheProcessor(const std::string& glRenderer) {
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (glRenderer.find(soft) != std::string::npos) return true;
    return false;
}

// Set once the connection to the X server is gone. Xlib would end the
// process there; told not to, it makes every later call a no-op instead,
// and the run ends at its next retrace with its files completed.
std::atomic<bool> gDisplayLost{false};
int quietIoError(Display*) { return 0; }
void displayLost(Display*, void*) { gDisplayLost.store(true); }

// Set once another program destroyed the window (xdotool windowclose, xkill
// -id): every request for it fails with BadWindow or BadDrawable, which Xlib's own handler
// answers by ending the process. The run ends at its next retrace instead,
// as with a lost display; any other error of a request is SDL's to mind
// (it puts a handler of its own around the requests that may fail).
std::atomic<bool> gWindowGone{false};
std::atomic<unsigned long> gOurWindow{0};
int onXError(Display*, XErrorEvent* e) {
    bool gone = e->error_code == BadWindow || e->error_code == BadDrawable;
    if (gone && e->resourceid == gOurWindow.load()) gWindowGone.store(true);
    return 0;
}

}  // namespace

void Window::watchTheDisplay() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    XSetIOErrorHandler(quietIoError);
    XSetIOErrorExitHandler(display, displayLost, nullptr);
    gOurWindow.store(info.info.x11.window);
    XSetErrorHandler(onXError);
    // A window manager says so on the root window; without one nobody makes
    // a window fullscreen but the window itself.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    windowManager_ = false;
    if (check == None) return;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                           &after, &data) == Success) {
        windowManager_ = type == XA_WINDOW && items == 1;
        if (data) XFree(data);
    }
}

// SDL's first choice, unless that is OpenGL drawn by the processor: SDL's own
// software renderer then draws the same pictures for a fraction of the cost
// (in the closing scroller some 8 % of a core against 67 %, 23 MB against 113).
// SDL_RENDER_DRIVER, when given, is taken as it is.
bool Window::chooseRenderer(std::string& error) {
    const char* wanted = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (wanted && SDL_strcasecmp(wanted, "software") == 0) drawInTheWindowsOwnPixels();
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    SDL_RendererInfo info{};
    if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0) rendererName_ = info.name ? info.name : "";
    if (renderer_ && !wanted && rendererName_.rfind("opengl", 0) == 0) {
        std::string gl = glRendererString();
        if (drawnByTheProcessor(gl)) {
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
            rendererWhy_ = "OpenGL here is " + gl + ", drawn by the processor";
        }
    }
    if (!renderer_) {
        drawInTheWindowsOwnPixels();
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        rendererName_ = "software";
    }
    if (!renderer_) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    return true;
}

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
    if (!w->chooseRenderer(error)) {
        SDL_DestroyWindow(w->window_);
        w->window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Once the renderer is chosen: taking OpenGL and then not may have made
    // the X window again, under another id.
    w->watchTheDisplay();
    w->painter_ = std::make_unique<ScreenPainter>(w->renderer_);
    w->painter_->paintBlack();
    SDL_RenderPresent(w->renderer_);
    return w;
}

Window::~Window() {
    painter_.reset();
    // With the display gone there is nothing to take down, and SDL's OpenGL
    // would wait for it for ever.
    if (gDisplayLost.load() || gWindowGone.load()) return;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    // SDL's video stays up until the process ends: shutting it down unloads
    // the X libraries, which keep memory of their own to the end anyway.
    if (window_) SDL_DestroyWindow(window_);
}

bool Window::fullscreen() const {
    return ownFullscreen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void Window::toggleFullscreen() {
    if (windowManager_) {
        SDL_SetWindowFullscreen(window_, fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (!ownFullscreen_) {
        // SDL asks the window manager, and with none it takes the display's
        // size for the window's while the window stays as it was: the
        // picture would be cut off. The window itself takes the display.
        SDL_Rect display{};
        int index = SDL_GetWindowDisplayIndex(window_);
        if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &display) != 0) return;
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, display.x, display.y);
        SDL_SetWindowSize(window_, display.w, display.h);
        ownFullscreen_ = true;
    } else {
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
        SDL_SetWindowBordered(window_, SDL_TRUE);
        ownFullscreen_ = false;
    }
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

void Window::say(const std::string& line) {
    // Long enough to read a line or three.
    constexpr std::chrono::seconds kShown{6};
    notice_ = line;
    noticeUntil_ = std::chrono::steady_clock::now() + kShown;
    painter_->setNotice(notice_);
    repaint();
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
    while (!gDisplayLost.load() && !gWindowGone.load() && SDL_PollEvent(&e)) {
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
    in.lost = gDisplayLost.load();
    in.destroyed = gWindowGone.load();
    if (!notice_.empty() && !in.lost && std::chrono::steady_clock::now() > noticeUntil_) {
        notice_.clear();
        painter_->setNotice(notice_);
        repaint();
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
