// SPDX-License-Identifier: MIT
#include "tools/board-sim/BoardTerminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace tolvik {

namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void SetDescriptorFlags(int fd) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) == -1)
        throw SystemError("cannot set close-on-exec");
}

} // namespace

BoardTerminal::BoardTerminal() {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, nullptr, &raw, nullptr) == -1)
        throw SystemError("cannot open a pseudo-terminal");
    try {
        SetDescriptorFlags(master_);
        SetDescriptorFlags(slave_);
        const int flags = fcntl(master_, F_GETFL);
        if (flags == -1 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) == -1)
            throw SystemError("cannot make the pseudo-terminal non-blocking");
        char name[256];
        if (const int error = ttyname_r(slave_, name, sizeof name); error != 0) {
            errno = error;
            throw SystemError("cannot name the pseudo-terminal");
        }
        slavePath_ = name;
    } catch (...) {
        close(slave_);
        close(master_);
        throw;
    }
}

BoardTerminal::~BoardTerminal() {
    close(slave_);
    close(master_);
}

} // namespace tolvik
