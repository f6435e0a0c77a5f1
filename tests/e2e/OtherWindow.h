#pragma once

#include "tests/e2e/VirtualScreen.h"

// Xlib stays out of this header: its macros clash with GoogleTest.
struct _XDisplay;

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
    bool IsOnTop();

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};

} // namespace tolvik::testing
