#pragma once

namespace tolvik {

// Sets a line speed that has no B constant, in both directions; 0 or the system's error number.
// Kept apart because the kernel's termios2 header clashes with <termios.h>.
[[nodiscard]] int SetArbitraryLineSpeed(int fd, int bitsPerSecond);

} // namespace tolvik
