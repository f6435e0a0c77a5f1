// SPDX-License-Identifier: MIT
#include "link/ArbitraryLineSpeed.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace tolvik {

// Reads the line's settings first and changes only the speed fields, so that the others go back as
// they were.
int SetArbitraryLineSpeed(int fd, int bitsPerSecond) {
    termios2 line{};
    if (ioctl(fd, TCGETS2, &line) != 0)
        return errno;
    // The old speed code must go before BOTHER is set, or their bits would mix; the shifted masks
    // cover input.
    line.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    line.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    line.c_ispeed = static_cast<speed_t>(bitsPerSecond);
    line.c_ospeed = static_cast<speed_t>(bitsPerSecond);
    if (ioctl(fd, TCSETS2, &line) != 0)
        return errno;
    return 0;
}

LineSpeedReading ReadArbitraryLineSpeed(int fd) {
    termios2 line{};
    if (ioctl(fd, TCGETS2, &line) != 0)
        return {0, errno};
    return {static_cast<int>(line.c_ospeed), 0};
}

} // namespace tolvik
