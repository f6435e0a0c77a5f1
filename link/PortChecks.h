// SPDX-License-Identifier: MIT
#pragma once

#include "link/DeviceNode.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace tolvik {

// What PosixTerminal consults before it claims a device, so that another program's device is
// left alone.
struct PortChecks {
    // Where serial programs keep their lock files; ours goes into the first that lets us write.
    std::vector<std::filesystem::path> lockFolders{"/run/lock", "/var/lock"};
    // Whether other processes that have the device open keep us off it. Only for real serial
    // devices: a pseudo-terminal is normally held by the very program that made it.
    std::function<bool(const struct stat&)> isSerialDevice = IsRealSerialDevice;
};

} // namespace tolvik
