// SPDX-License-Identifier: MIT
#pragma once

#include "tests/e2e/Rgb.h"

#include <cstddef>
#include <vector>

namespace tolvik::testing {

// A rectangle of a window's pixels, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    const Rgb& At(int x, int y) const { return pixels.at(static_cast<std::size_t>(y * width + x)); }
};

} // namespace tolvik::testing
