#include "tests/e2e/OtherWindow.h"

#include <X11/Xlib.h>
#include <stdexcept>

namespace tolvik::testing {

OtherWindow::OtherWindow(const VirtualScreen& screen)
    : display_(XOpenDisplay(screen.Display().c_str())) {
    if (!display_)
        throw std::runtime_error("cannot open display " + screen.Display());
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 900, 400, 0, 0, 0);
    XMapRaised(display_, window_);
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
}

OtherWindow::~OtherWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

bool OtherWindow::IsOnTop() {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
        return false;
    Window top = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            top = children[i];
    }
    if (children)
        XFree(children);
    return top == window_;
}

} // namespace tolvik::testing
