// SPDX-License-Identifier: MIT
#include "tools/board-sim/SlaveSymlink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvik {

namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

bool PointsTo(const std::string& path, const std::string& target) {
    std::string buffer(target.size() + 1, '\0');
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    return length >= 0 && buffer.substr(0, static_cast<std::size_t>(length)) == target;
}

} // namespace

SlaveSymlink::SlaveSymlink(std::string path, std::string target)
    : path_(std::move(path)), target_(std::move(target)) {
    struct stat existing {};
    if (lstat(path_.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode))
        throw std::runtime_error(path_ + " exists and is not a symbolic link; not replacing it");
    // Made beside the final name and renamed over it, so the path never goes missing
    // in between for a panel that is trying to open it.
    const std::string temporary = path_ + ".tolvik-board-" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target_.c_str(), temporary.c_str()) == -1)
        throw SystemError("cannot create the symbolic link " + temporary);
    if (std::rename(temporary.c_str(), path_.c_str()) == -1) {
        const int error = errno;
        unlink(temporary.c_str());
        errno = error;
        throw SystemError("cannot create the symbolic link " + path_);
    }
}

SlaveSymlink::~SlaveSymlink() {
    if (PointsTo(path_, target_))
        unlink(path_.c_str());
}

} // namespace tolvik
