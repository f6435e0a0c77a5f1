// SPDX-License-Identifier: MIT
#pragma once

#include "link/TerminalDevice.h"

namespace tolvik {

// Line speeds as plain numbers through termios2, kept apart because the kernel's termios2
// header clashes with <termios.h>.

// Sets a line speed that has no B constant, in both directions; 0 or the system's error number.
[[nodiscard]] int SetArbitraryLineSpeed(int fd, int bitsPerSecond);
// The output speed the line runs at, as a number whichever way it was set.
[[nodiscard]] LineSpeedReading ReadArbitraryLineSpeed(int fd);

} // namespace tolvik
