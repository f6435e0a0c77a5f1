// SPDX-License-Identifier: MIT
#include "tools/board-sim/BoardTerminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tolvik {

namespace {

// Opens the pseudo-terminal pair, keeps both ends for the object's lifetime and watches the
// slave's path with inotify for closes. When the closings descriptor turns readable, the caller
// runs ReleaseLeftExclusive, which empties the event queue and then clears a leftover exclusive
// mode if the port's lock is free.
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
    // A constructor that throws gets no destructor call, so the descriptors opened so far are
    // closed here.
    try {
        SetDescriptorFlags(master_);
        SetDescriptorFlags(slave_);
        const int flags = fcntl(master_, F_GETFL);
        if (flags == -1 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) == -1)
            throw SystemError("cannot make the pseudo-terminal non-blocking");
        char name[256];
        if (const int error = ttyname_r(slave_, name, sizeof name); error != 0) {
            // ttyname_r returns its error code, while SystemError reads errno.
            errno = error;
            throw SystemError("cannot name the pseudo-terminal");
        }
        slavePath_ = name;
        closings_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (closings_ == -1 ||
            inotify_add_watch(closings_, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) == -1)
            throw SystemError("cannot watch the pseudo-terminal");
    } catch (...) {
        if (closings_ != -1)
            close(closings_);
        close(slave_);
        close(master_);
        throw;
    }
}

BoardTerminal::~BoardTerminal() {
    close(closings_);
    close(slave_);
    close(master_);
}

void BoardTerminal::ReleaseLeftExclusive() const {
    alignas(inotify_event) char events[4096];
    // Drains the queue until the non-blocking read has nothing left; otherwise poll would report
    // the descriptor again at once.
    while (read(closings_, events, sizeof events) > 0) {
    }
    int exclusive = 0;
    if (ioctl(slave_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0)
        return;
    // A panel that runs holds the port's flock as well; one that was killed holds nothing.
    if (flock(slave_, LOCK_EX | LOCK_NB) != 0)
        return;
    // Cleared while the lock is still held, so a program that respects the lock cannot claim the
    // port in between.
    ioctl(slave_, TIOCNXCL);
    flock(slave_, LOCK_UN);
}

} // namespace tolvik
