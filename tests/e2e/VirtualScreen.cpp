// SPDX-License-Identifier: MIT
#include "tests/e2e/VirtualScreen.h"

#include <stdexcept>

namespace tolvik::testing {

VirtualScreen::VirtualScreen() {
    // Xvfb writes the display number to stdout once it accepts connections.
    server_ = std::make_unique<ChildProcess>(
        ChildProcess::Options{.command = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                          "1600x900x24", "-nolisten", "tcp", "-noreset"},
                              .captureStdout = true});
    const std::optional<std::string> number = server_->NextLine(std::chrono::seconds(15));
    if (!number)
        throw std::runtime_error("Xvfb did not report a display in time");
    display_ = ":" + *number;
}

VirtualScreen::~VirtualScreen() {
    server_->Stop();
}

} // namespace tolvik::testing
