// SPDX-License-Identifier: MIT
#include "app/cli/SameDevice.h"

#include "link/DevicePath.h"

#include <filesystem>
#include <sys/stat.h>

namespace tolvik {

// Resolves both port names and compares what stat reports for them, falling back to the normalized
// spelling when either cannot be examined.
bool SameDevice(const std::string& a, const std::string& b) {
    const std::string first = DevicePath(a);
    const std::string second = DevicePath(b);
    struct stat one {};
    struct stat other {};
    if (::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0) {
        // Two nodes with different inodes can stand for one device, so the device number they
        // carry is compared before the inode.
        if ((S_ISCHR(one.st_mode) || S_ISBLK(one.st_mode)) && one.st_mode == other.st_mode &&
            one.st_rdev == other.st_rdev)
            return true;
        return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
    }
    return std::filesystem::path(first).lexically_normal() ==
           std::filesystem::path(second).lexically_normal();
}

} // namespace tolvik
