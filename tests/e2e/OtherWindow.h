// SPDX-License-Identifier: MIT
#pragma once

#include "tests/e2e/VirtualScreen.h"
#include "tests/e2e/XConnection.h"

namespace tolvik::testing {

// Another program's window, put over the top-left of the screen with the keyboard focus, as
// a user who went on working elsewhere leaves it.
class OtherWindow {
public:
    explicit OtherWindow(const VirtualScreen& screen);
    ~OtherWindow();
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    // Whether no other window is stacked above it.
    bool IsOnTop() const { return x_.IsOnTop(window_); }

private:
    XConnection x_;
    unsigned long window_ = 0;
};

} // namespace tolvik::testing
