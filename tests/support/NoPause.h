// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>

namespace tolvik::testing {

// The supervisor's settling pause, skipped: what follows it runs at once, so a tick has
// done its replay and refresh when it returns.
inline void NoPause(std::chrono::milliseconds, const std::function<void()>& then) {
    then();
}

} // namespace tolvik::testing
