// SPDX-License-Identifier: MIT
#pragma once

#include "app/window/PortEntry.h"

#include <memory>
#include <vector>

namespace tolvik {

// The serial ports the system offers, with names the link's Port accepts.
class PortList {
public:
    virtual ~PortList() = default;
    // Throws when the list cannot be read.
    virtual std::vector<PortEntry> Entries() const = 0;
};

// The ports Qt finds on this system (ttyUSB0, ttyACM0, ...), with their by-id names.
std::unique_ptr<PortList> SystemPortList();

} // namespace tolvik
