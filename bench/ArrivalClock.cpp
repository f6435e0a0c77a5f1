// SPDX-License-Identifier: MIT
#include "bench/ArrivalClock.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace tolvik::bench {

// Records when fixed-size messages reach a terminal's master side. A watcher thread reads the
// bytes and queues one time per complete message, and NextArrival hands these out oldest first,
// waiting if there are none. The mutex guards that queue, and a byte written to the pipe ends the
// thread. The master descriptor stays the caller's to close, after this object is gone.
ArrivalClock::ArrivalClock(int master, std::size_t messageSize)
    : master_(master), messageSize_(messageSize) {
    if (::pipe(stopPipe_) != 0)
        throw std::runtime_error("pipe failed");
    watcher_ = std::thread([this] { Watch(); });
}

ArrivalClock::~ArrivalClock() {
    (void)!::write(stopPipe_[1], "x", 1);
    // Joined before the pipe closes, because the watcher polls its read end until it returns.
    watcher_.join();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

ArrivalClock::Clock::time_point ArrivalClock::NextArrival() {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(5), [this] { return !arrivals_.empty(); }))
        throw std::runtime_error("nothing arrived at the master within 5 s");
    const Clock::time_point when = arrivals_.front();
    arrivals_.pop_front();
    return when;
}

void ArrivalClock::Watch() {
    std::size_t pending = 0;
    for (;;) {
        pollfd wait[] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(wait, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (wait[1].revents != 0 || (wait[0].revents & (POLLERR | POLLNVAL)))
            return;
        if (!(wait[0].revents & POLLIN)) {
            // Nobody holds the slave side: the master reports a hang-up until someone does.
            if (wait[0].revents & POLLHUP)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        char chunk[256];
        const ssize_t got = ::read(master_, chunk, sizeof chunk);
        // Taken before the lock, so waiting for the mutex adds nothing to the measured time.
        const Clock::time_point now = Clock::now();
        if (got <= 0)
            continue;
        pending += static_cast<std::size_t>(got);
        std::lock_guard lock(mutex_);
        // With 8-byte messages, a read of 20 bytes queues the same time twice and carries 4 bytes
        // over to the next read.
        for (; pending >= messageSize_; pending -= messageSize_)
            arrivals_.push_back(now);
        arrived_.notify_one();
    }
}

} // namespace tolvik::bench
