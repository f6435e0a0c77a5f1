// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/TickSource.h"

#include <functional>
#include <utility>

namespace tolvik::testing {

// Timer2 under the test's hand: it ticks only when the test says so, through the same
// handler the window gave its timer, and remembers whether the window stopped it.
class ManualTicks : public TickSource {
public:
    void Start(std::function<void()> tick) override {
        tick_ = std::move(tick);
        active_ = true;
    }
    void Stop() override { active_ = false; }
    bool Active() const override { return active_; }

    // One tick, as the timer would deliver it; a stopped timer delivers none.
    void Tick() {
        if (active_ && tick_)
            tick_();
    }

private:
    std::function<void()> tick_;
    bool active_ = false;
};

} // namespace tolvik::testing
