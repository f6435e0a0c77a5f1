// SPDX-License-Identifier: MIT
#pragma once

namespace tolvik::testing {

// A point of a window, from its top left corner.
struct Point {
    int x = 0;
    int y = 0;
};

} // namespace tolvik::testing
