// SPDX-License-Identifier: MIT
#include "tests/support/PseudoTerminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace tolvik::testing {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void CloseOnExec(int fd) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        Fail("fcntl");
}

} // namespace

PseudoTerminal::PseudoTerminal() : PseudoTerminal(Options{}) {}

PseudoTerminal::PseudoTerminal(const Options& options) {
    std::array<char, 256> name{};
    if (openpty(&master_, &slave_, name.data(), nullptr, nullptr) != 0)
        Fail("openpty");
    slavePath_ = name.data();
    CloseOnExec(master_);
    CloseOnExec(slave_);
    // Every read waits in poll first; a read never blocks on a master that has nothing.
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        Fail("fcntl");
    if (!options.kernelSettings) {
        termios mode{};
        if (tcgetattr(slave_, &mode) != 0)
            Fail("tcgetattr");
        cfmakeraw(&mode);
        if (tcsetattr(slave_, TCSANOW, &mode) != 0)
            Fail("tcsetattr");
    }
    if (!options.keepSlaveOpen) {
        ::close(slave_);
        slave_ = -1;
    }
}

PseudoTerminal::~PseudoTerminal() {
    Unplug();
    for (const int fd : {slave_, numberHolder_})
        if (fd >= 0)
            ::close(fd);
}

std::string PseudoTerminal::Read(std::size_t count, std::chrono::milliseconds patience) const {
    return Receive(count, patience, true);
}

std::string PseudoTerminal::ReadAtLeast(std::size_t count,
                                        std::chrono::milliseconds deadline) const {
    return Receive(count, deadline, false);
}

std::string PseudoTerminal::Drain(std::chrono::milliseconds grace) const {
    return Receive(SIZE_MAX, grace, false);
}

std::string PseudoTerminal::Receive(std::size_t count, std::chrono::milliseconds deadline,
                                    bool stopAtCount) const {
    using namespace std::chrono;
    const auto end = steady_clock::now() + deadline;
    std::string got;
    std::array<char, 4096> buffer{};
    while (got.size() < count && master_ >= 0) {
        const auto left = ceil<milliseconds>(end - steady_clock::now());
        if (left <= milliseconds::zero())
            break;
        pollfd ready{master_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        // Nothing in time, or a hang-up with nothing left: nobody holds the slave.
        if (polled <= 0 || !(ready.revents & POLLIN))
            break;
        const std::size_t room =
            stopAtCount ? std::min(buffer.size(), count - got.size()) : buffer.size();
        const ssize_t n = ::read(master_, buffer.data(), room);
        if (n > 0)
            got.append(buffer.data(), static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return got;
}

void PseudoTerminal::Unplug() {
    if (master_ < 0)
        return;
    // Once the master is gone, a panel still ticking on this path must find nothing there,
    // never another test's new pseudo-terminal under the same number. Opening can fail only
    // for a user other than root while the program holds the terminal exclusively.
    if (slave_ < 0)
        numberHolder_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ::close(master_);
    master_ = -1;
}

} // namespace tolvik::testing
