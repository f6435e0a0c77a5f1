// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <thread>

namespace tolvik::testing {

// Generous on purpose: a slow machine must not fail a test. The times the panel is
// meant to keep are far shorter and are printed by the tests, not enforced here.
constexpr std::chrono::milliseconds Deadline{10000};

// How long it took until the condition held, or nothing if it never did before the deadline.
template <typename Condition>
std::optional<std::chrono::milliseconds> PollUntil(Condition condition,
                                                   std::chrono::milliseconds deadline = Deadline) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (;;) {
        if (condition())
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (Clock::now() - start > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace tolvik::testing
