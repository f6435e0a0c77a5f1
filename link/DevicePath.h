// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// "ttyUSB0" is /dev/ttyUSB0; a name with a slash in it is a path already.
std::string DevicePath(const std::string& port);

} // namespace tolvik
