// SPDX-License-Identifier: MIT
#pragma once

namespace tolvik::testing {

struct LineSpeed {
    unsigned input = 0;
    unsigned output = 0;
};

// The speeds a terminal is set to, read through termios2 so that any rate shows as a number.
LineSpeed ReadLineSpeed(int fd);

} // namespace tolvik::testing
