// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace tolvik {

// How long a pulse may last, whichever face asks for it: the window, the bus, the command line
// or MQTT.
inline constexpr std::chrono::milliseconds ShortestPulse{10};
inline constexpr std::chrono::milliseconds LongestPulse{std::chrono::hours(1)};

} // namespace tolvik
