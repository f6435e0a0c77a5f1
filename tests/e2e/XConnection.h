// SPDX-License-Identifier: MIT
#pragma once

#include "tests/e2e/VirtualScreen.h"

// Xlib stays out of this header: its macros clash with GoogleTest.
struct _XDisplay;

namespace tolvik::testing {

// A connection of the test's own to the virtual screen's X server, closed with this object.
// An error about a window that went away between two calls fails the check at hand instead
// of ending the test run.
class XConnection {
public:
    explicit XConnection(const VirtualScreen& screen);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    _XDisplay* Handle() const { return display_; }
    // Whether no other window is stacked above the top-level `window`.
    bool IsOnTop(unsigned long window) const;

private:
    _XDisplay* display_ = nullptr;
};

} // namespace tolvik::testing
