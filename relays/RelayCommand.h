// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace tolvik {

constexpr int RelayCount = 8;
// The relay numbers in words, for messages that name them.
inline constexpr const char* RelayRange = "1 to 8";
static_assert(RelayCount == 8, "RelayRange spells out the relay numbers");

constexpr bool IsRelayNumber(int relay) {
    return relay >= 1 && relay <= RelayCount;
}

// A relay number as a remote caller sends it.
constexpr bool IsRelayNumber(std::uint32_t relay) {
    return relay >= 1 && relay <= static_cast<std::uint32_t>(RelayCount);
}

// The five-byte command that switches one relay: "R3=1s" is relay 3 on, "R8=0s" relay 8 off.
std::string RelayCommand(int relay, bool on);

} // namespace tolvik
