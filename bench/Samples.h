// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace tolvik::bench {

// One time per iteration, reported as median and 99th percentile in microseconds: a mean
// alone hides the rare slow key press that the user notices.
class Samples {
public:
    explicit Samples(std::size_t expected) { micros_.reserve(expected); }

    void Add(std::chrono::steady_clock::duration time) {
        micros_.push_back(std::chrono::duration<double, std::micro>(time).count());
    }

    // As `prefix`median_us and `prefix`p99_us.
    void Report(benchmark::State& state, const std::string& prefix = "") {
        if (micros_.empty())
            return;
        std::sort(micros_.begin(), micros_.end());
        state.counters[prefix + "median_us"] = Percentile(0.50);
        state.counters[prefix + "p99_us"] = Percentile(0.99);
    }

private:
    // Nearest rank: the smallest sample with at least this share of samples at or below it.
    double Percentile(double share) const {
        const auto rank = static_cast<std::size_t>(std::ceil(share * micros_.size()));
        return micros_[std::max<std::size_t>(rank, 1) - 1];
    }

    std::vector<double> micros_;
};

} // namespace tolvik::bench
