/*
 * Searches the root window's direct children by title, over a display connection opened and closed
 * within the call.
 */
#include "tests/front-ends/window/x_window.h"

#include <X11/Xlib.h>

namespace k2test {

std::array<int, 4> xWindowPlace(const std::string& name) {
    std::array<int, 4> place{};
    Display* d = XOpenDisplay(nullptr);
    if (!d) return place;
    XSync(d, False);
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            char* title = nullptr;
            if (XFetchName(d, children[i], &title) && title && name == title) {
                XWindowAttributes a{};
                // The position is relative to the parent, here the root. The loop runs on after a
                // match: children come bottom first, so among equal names the topmost wins.
                if (XGetWindowAttributes(d, children[i], &a)) place = {a.x, a.y, a.width, a.height};
            }
            if (title) XFree(title);
        }
        // XQueryTree leaves the list null when there are no children.
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return place;
}

}  // namespace k2test
