// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/ChildProcess.h"

#include <memory>
#include <string>

namespace tolvik::testing {

// An Xvfb server of our own on a display number it picks itself, stopped with this object.
// Its screen holds the panel whole even at QT_SCALE_FACTOR=2.
class VirtualScreen {
public:
    VirtualScreen();
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    // ":N", for DISPLAY.
    const std::string& Display() const { return display_; }
    std::string EnvironmentEntry() const { return "DISPLAY=" + display_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

} // namespace tolvik::testing
