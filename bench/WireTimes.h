// SPDX-License-Identifier: MIT
#pragma once

#include "bench/Samples.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstddef>

namespace tolvik::bench {

// The figures of a command's way to the wire, one per iteration: from the start of what sends
// it to its arrival, whole, at the board's end (the iteration's time), and the sender's share
// up to the return of its write. Reported as median and 99th percentile, the second under the
// prefix write_.
class WireTimes {
public:
    using Clock = std::chrono::steady_clock;

    explicit WireTimes(std::size_t expected) : toWire_(expected), untilWritten_(expected) {}

    void Add(benchmark::State& state, Clock::time_point start, Clock::time_point written,
             Clock::time_point arrived) {
        state.SetIterationTime(std::chrono::duration<double>(arrived - start).count());
        toWire_.Add(arrived - start);
        untilWritten_.Add(written - start);
    }

    void Report(benchmark::State& state) {
        toWire_.Report(state);
        untilWritten_.Report(state, "write_");
    }

private:
    Samples toWire_;
    Samples untilWritten_;
};

} // namespace tolvik::bench
