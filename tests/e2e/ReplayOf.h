// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace tolvik::testing {

// The eight commands a replay of `states` (relay n as bit n-1) sends, as the simulator lists
// what it received.
inline std::vector<std::string> ReplayOf(int states) {
    std::vector<std::string> commands;
    for (int relay = 1; relay <= 8; ++relay) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "R" + string.
        std::string command(1, 'R');
        command += std::to_string(relay);
        command += (states >> (relay - 1)) & 1 ? "=1s" : "=0s";
        commands.push_back(command);
    }
    return commands;
}

} // namespace tolvik::testing
