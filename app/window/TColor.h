// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace tolvik {

// Lamp colours as 0xRRGGBB: green means on or open, red means off or closed.
enum class TColor : std::uint32_t {
    clLime = 0x00FF00,
    clRed = 0xFF0000,
};

} // namespace tolvik
