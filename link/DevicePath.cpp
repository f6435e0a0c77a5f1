// SPDX-License-Identifier: MIT
#include "link/DevicePath.h"

namespace tolvik {

// Only a slash decides: "pts/3" comes back unchanged, not under /dev/.
std::string DevicePath(const std::string& port) {
    if (port.find('/') != std::string::npos)
        return port;
    return "/dev/" + port;
}

} // namespace tolvik
