// SPDX-License-Identifier: MIT
#include "settings/PanelLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tolvik {

PanelLock::PanelLock(const std::filesystem::path& folder) {
    // Close-on-exec: no program we might start may keep the panel's lock alive.
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    int result = 0;
    do
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        outcome_ = Outcome::Taken;
        return;
    }
    outcome_ = errno == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Unavailable;
    ::close(fd_);
    fd_ = -1;
}

PanelLock::~PanelLock() {
    if (fd_ >= 0)
        ::close(fd_); // closing the last descriptor drops the lock
}

} // namespace tolvik
