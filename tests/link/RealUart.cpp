// SPDX-License-Identifier: MIT
#include "tests/link/RealUart.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tolvik::testing {

// The turn is taken before the device is touched and kept until destruction, so flock waits here
// while another process has it.
RealUart::RealUart() {
    turn_ = ::open("/tmp/tolvik-link-tests-ttyS0.turn", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (turn_ >= 0)
        ::flock(turn_, LOCK_EX);
    const int fd = ::open(Path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        unusable_ = std::string(Path) + " cannot be opened here: " + std::strerror(errno);
        return;
    }
    serial_struct uart{};
    // A ttyS node can open although no chip answers; the driver then reports PORT_UNKNOWN.
    if (::ioctl(fd, TIOCGSERIAL, &uart) != 0 || uart.type == PORT_UNKNOWN)
        unusable_ = std::string(Path) + " has no UART behind it";
    else
        baudBase_ = uart.baud_base;
    ::close(fd);
}

RealUart::~RealUart() {
    // Closing the descriptor also drops the flock, which lets the next waiting process in.
    if (turn_ >= 0)
        ::close(turn_);
}

} // namespace tolvik::testing
