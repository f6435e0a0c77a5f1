// SPDX-License-Identifier: MIT
#include "tests/link/LineSpeed.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>

namespace tolvik::testing {

LineSpeed ReadLineSpeed(int fd) {
    // termios2 comes from asm/termbits.h, whose definitions clash with those of <termios.h>, so
    // that header must stay out of this file.
    termios2 line{};
    if (ioctl(fd, TCGETS2, &line) != 0)
        throw std::runtime_error(std::string("TCGETS2: ") + std::strerror(errno));
    return {line.c_ispeed, line.c_ospeed};
}

} // namespace tolvik::testing
