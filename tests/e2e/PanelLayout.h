// SPDX-License-Identifier: MIT
#pragma once

#include "tests/e2e/Point.h"

namespace tolvik::testing {

// Window positions as designed: the client panel starts at x 97, one column per relay.
constexpr Point LinkLamp{66 + 12, 16};
constexpr int Column(int relay) {
    return 97 + 72 * (relay - 1);
}
constexpr Point RelayLamp(int relay) {
    return {Column(relay) + 36 + 14, 22 + 16};
}
constexpr Point OnButton(int relay) {
    return {Column(relay) + 18 + 31, 59 + 12};
}

} // namespace tolvik::testing
