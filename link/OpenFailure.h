// SPDX-License-Identifier: MIT
#pragma once

#include "link/DeviceRefusal.h"

#include <string>

namespace tolvik {

// Why the last opening of the link failed: the facts the window turns into advice, with what
// the device found out about it.
struct OpenFailure : DeviceRefusal {
    // The failure as raised, e.g. "Unable to open com port (win error code: 2)".
    std::string message;
    // The device path tried, e.g. /dev/ttyUSB0.
    std::string device;
    // The system's error number.
    int error = 0;
    // The line rate the device would not run, in bits per second; 0 for other failures.
    int refusedRate = 0;

    bool operator==(const OpenFailure&) const = default;
};

} // namespace tolvik
