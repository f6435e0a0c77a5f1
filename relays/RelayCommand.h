// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

constexpr int RelayCount = 8;

constexpr bool IsRelayNumber(int relay) {
    return relay >= 1 && relay <= RelayCount;
}

// The five-byte command that switches one relay: "R3=1s" is relay 3 on, "R8=0s" relay 8 off.
std::string RelayCommand(int relay, bool on);

} // namespace tolvik
