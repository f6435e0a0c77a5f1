// SPDX-License-Identifier: MIT
#include "link/DeviceNode.h"

#include <cerrno>
#include <climits>
#include <grp.h>
#include <string_view>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace tolvik {

namespace {

// The kernel's fixed numbers: BSD pty masters and slaves, Unix98 masters and slaves.
bool IsPseudoTerminalMajor(unsigned int number) {
    return number == 2 || number == 3 || (number >= 128 && number <= 143);
}

} // namespace

bool IsPtyMultiplexer(const struct stat& node) {
    return S_ISCHR(node.st_mode) && major(node.st_rdev) == 5 && minor(node.st_rdev) == 2;
}

bool IsRealSerialDevice(const struct stat& node) {
    if (!S_ISCHR(node.st_mode) || IsPseudoTerminalMajor(major(node.st_rdev)) ||
        IsPtyMultiplexer(node))
        return false;
    // Pseudo-terminal slaves have no entry here, and devices of other kinds another class.
    const std::string entry = "/sys/dev/char/" + std::to_string(major(node.st_rdev)) + ":" +
                              std::to_string(minor(node.st_rdev)) + "/subsystem";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(entry.c_str(), target, sizeof target);
    if (length <= 0)
        return false;
    const std::string_view subsystem(target, static_cast<std::size_t>(length));
    return subsystem.ends_with("/tty");
}

std::string OwningGroupName(const struct stat& node) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(1024);
    int error = 0;
    while ((error = getgrgid_r(node.st_gid, &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < 1'000'000)
        buffer.resize(buffer.size() * 2);
    if (error == 0 && found && found->gr_name)
        return found->gr_name;
    return std::to_string(node.st_gid);
}

} // namespace tolvik
