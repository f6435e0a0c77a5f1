// SPDX-License-Identifier: MIT
#include "tests/e2e/OtherWindow.h"

#include <X11/Xlib.h>

namespace tolvik::testing {

// Creates, raises and focuses a plain window, returning once the server has processed the
// requests.
OtherWindow::OtherWindow(const VirtualScreen& screen) : x_(screen) {
    ::Display* display = x_.Handle();
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 400, 0, 0, 0);
    XMapRaised(display, window_);
    // Focusing a window that is not viewable raises BadMatch, so the server handles the map
    // request first.
    XSync(display, False);
    XSetInputFocus(display, window_, RevertToParent, CurrentTime);
    XSync(display, False);
}

OtherWindow::~OtherWindow() {
    XDestroyWindow(x_.Handle(), window_);
}

} // namespace tolvik::testing
