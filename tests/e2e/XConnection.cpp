// SPDX-License-Identifier: MIT
#include "tests/e2e/XConnection.h"

#include <X11/Xlib.h>
#include <stdexcept>

namespace tolvik::testing {

namespace {

// Xlib's default handler ends the process. With this one the failed call returns zero, which
// IsOnTop checks.
int IgnoreXError(::Display*, XErrorEvent*) {
    return 0;
}

} // namespace

XConnection::XConnection(const VirtualScreen& screen)
    : display_(XOpenDisplay(screen.Display().c_str())) {
    if (!display_)
        throw std::runtime_error("cannot open display " + screen.Display());
    // The handler belongs to the whole process, not to this connection, and stays set after the
    // object is gone.
    XSetErrorHandler(IgnoreXError);
}

XConnection::~XConnection() {
    XCloseDisplay(display_);
}

bool XConnection::IsOnTop(unsigned long window) const {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
        return false;
    // Bottom to top: the last mapped top-level window is the one in front.
    Window top = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // A window destroyed since the query gives zero here and is skipped. If none is viewable,
        // top stays 0, which is no real window's id.
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            top = children[i];
    }
    if (children)
        XFree(children);
    return top == window;
}

} // namespace tolvik::testing
