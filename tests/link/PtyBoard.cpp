/*
 * Creates a pseudo-terminal pair and reads, within a time limit, what is written to its slave. The
 * master is non-blocking, so Read waits in poll and checks its deadline between reads. Unplug
 * closes the master and marks it -1, which ends later reads at once and lets the destructor call
 * it again.
 */
#include "tests/link/PtyBoard.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <unistd.h>

namespace tolvik::testing {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

PtyBoard::PtyBoard() {
    std::array<char, 256> name{};
    if (openpty(&master_, &slave_, name.data(), nullptr, nullptr) != 0)
        Fail("openpty");
    slavePath_ = name.data();
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        Fail("fcntl");
}

PtyBoard::~PtyBoard() {
    Unplug();
    if (slave_ >= 0)
        close(slave_);
}

std::string PtyBoard::Read(std::size_t count, std::chrono::milliseconds patience) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + patience;
    std::string got;
    std::array<char, 4096> buffer{};
    while (got.size() < count && master_ >= 0) {
        // Rounded up, so the last 0.4 ms are polled as 1 ms and not as 0, which would end the wait
        // early.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds::zero())
            break;
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        // Asks for no more than is still missing, so later bytes stay queued for the next Read.
        const ssize_t n = read(master_, buffer.data(), std::min(buffer.size(), count - got.size()));
        if (n > 0)
            got.append(buffer.data(), static_cast<std::size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return got;
}

void PtyBoard::Unplug() {
    if (master_ < 0)
        return;
    close(master_);
    master_ = -1;
}

} // namespace tolvik::testing
