// SPDX-License-Identifier: MIT
#pragma once

#include <utility>

namespace tolvik {

// A condition that repeats (every tick, every retry, every message) is said once until it
// changes: IsNew tells whether `value` differs from the one it saw last, and remembers it.
// Without a start value the first is always new; Forget makes the next one new again.
template <typename Value> class ReportOnce {
public:
    ReportOnce() = default;
    constexpr explicit ReportOnce(Value start) : last_(std::move(start)), seen_(true) {}

    [[nodiscard]] bool IsNew(const Value& value) {
        if (seen_ && last_ == value)
            return false;
        last_ = value;
        seen_ = true;
        return true;
    }

    void Forget() {
        last_ = Value{};
        seen_ = false;
    }

    // The value seen last; a default one before any.
    const Value& Last() const { return last_; }

private:
    Value last_{};
    bool seen_ = false;
};

} // namespace tolvik
