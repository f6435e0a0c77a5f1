// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// Why the last opening of the link failed: the facts the window turns into advice.
struct OpenFailure {
    // The failure as raised, e.g. "Unable to open com port (win error code: 2)".
    std::string message;
    // The device path tried, e.g. /dev/ttyUSB0.
    std::string device;
    // The system's error number.
    int error = 0;
    // The group that owns the device node, when the system refused access (EACCES).
    std::string deviceGroup;
    // Another program that holds the device (EBUSY); an empty name when it is not known.
    std::string holderName;
    int holderPid = 0;
    // The line rate the device would not run, in bits per second; 0 for other failures.
    int refusedRate = 0;
};

} // namespace tolvik
