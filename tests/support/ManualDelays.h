// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

namespace tolvik::testing {

// Delays under the test's hand, in place of a panel's timers: each delay waits until the test
// fires it, oldest first, so timing needs no clock.
class ManualDelays {
public:
    // What the panel is given: the delay is noted, and `then` waits for Fire.
    std::function<void(std::chrono::milliseconds, std::function<void()>)> Fn() {
        return [this](std::chrono::milliseconds delay, std::function<void()> then) {
            waiting_.push_back({delay, std::move(then)});
        };
    }
    std::size_t Waiting() const { return waiting_.size(); }
    // The newest delay asked for; zero when none waits.
    std::chrono::milliseconds Newest() const {
        return waiting_.empty() ? std::chrono::milliseconds(0) : waiting_.back().delay;
    }
    // Ends the oldest delay; false when none waits.
    bool Fire() {
        if (waiting_.empty())
            return false;
        std::function<void()> then = std::move(waiting_.front().then);
        waiting_.pop_front();
        then();
        return true;
    }
    // Ends every delay, also those asked for meanwhile, up to a bound against a loop.
    void FireAll() {
        for (int fired = 0; fired < 100 && Fire(); ++fired) {
        }
    }

private:
    struct Delay {
        std::chrono::milliseconds delay;
        std::function<void()> then;
    };
    std::deque<Delay> waiting_;
};

} // namespace tolvik::testing
