// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// What a device found out about a refused opening; empty where it does not know.
struct DeviceRefusal {
    // Another program that holds the device (EBUSY), by its process name and id; an empty name
    // when it is not known.
    std::string holderName;
    int holderPid = 0;
    // The group that owns the device node (EACCES).
    std::string deviceGroup;

    bool operator==(const DeviceRefusal&) const = default;
};

} // namespace tolvik
