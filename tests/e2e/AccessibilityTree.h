// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace tolvik::testing {

// One object of a program's accessibility tree as a screen reader gets it over AT-SPI.
struct AccessibleObject {
    int depth = 0; // 0 for the application
    std::string role;
    std::string name;
    std::string description;
    int x = 0; // extents in the desktop's coordinates, in device-independent pixels
    int y = 0;
    int width = 0;
    int height = 0;
};

// The tree of the program named program, read with pyatspi from Debian's own python3 over the
// buses that environment names; empty while the program is not on the bus yet.
std::vector<AccessibleObject> ReadAccessibilityTree(const std::vector<std::string>& environment,
                                                    const std::string& program);

} // namespace tolvik::testing
