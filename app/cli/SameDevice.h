// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// Whether two port names lead to the same device: "ttyUSB0" and "/dev/ttyUSB0", a symlink such
// as /dev/serial/by-id/... and its target, "/dev/./ttyS0" and "/dev/ttyS0". Names that lead to
// nothing on this machine match only when spelled the same once made paths.
bool SameDevice(const std::string& a, const std::string& b);

} // namespace tolvik
