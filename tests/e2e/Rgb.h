// SPDX-License-Identifier: MIT
#pragma once

#include <ostream>

namespace tolvik::testing {

// A pixel's colour as the screen shows it, 0 to 255 a channel.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
    return out << "rgb(" << colour.red << "," << colour.green << "," << colour.blue << ")";
}

constexpr Rgb Lime{0, 255, 0};
constexpr Rgb Red{255, 0, 0};

} // namespace tolvik::testing
