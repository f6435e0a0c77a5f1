// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tolvik::testing {

// A private session bus with the AT-SPI bus launcher on it, as a desktop session has: the
// launcher starts the accessibility bus, on which the registry daemon is activated when the
// first program asks for it. Stopped with this object; runtime files stay in runtimeFolder.
class AccessibilityBus {
public:
    // display: the DISPLAY=... entry of the X server the programs run on.
    AccessibilityBus(const std::filesystem::path& runtimeFolder, const std::string& display);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // NAME=value entries for a program that is to use these buses.
    const std::vector<std::string>& Environment() const { return environment_; }

private:
    std::vector<std::string> environment_;
    std::unique_ptr<ChildProcess> sessionBus_;
    std::unique_ptr<ChildProcess> launcher_;
};

} // namespace tolvik::testing
