// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace tolvik::bench {

// Reads the master side of a pseudo-terminal on a thread of its own and notes the moment each
// whole message has arrived. The sender's own work after its write (the settings write after a
// key press) therefore does not count towards the wire time.
class ArrivalClock {
public:
    using Clock = std::chrono::steady_clock;

    ArrivalClock(int master, std::size_t messageSize);
    ~ArrivalClock();
    ArrivalClock(const ArrivalClock&) = delete;
    ArrivalClock& operator=(const ArrivalClock&) = delete;

    // When the next message was complete; throws when none comes within a generous deadline.
    Clock::time_point NextArrival();

private:
    void Watch();

    int master_;
    std::size_t messageSize_;
    int stopPipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Clock::time_point> arrivals_;
    std::thread watcher_;
};

} // namespace tolvik::bench
