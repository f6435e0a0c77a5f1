// SPDX-License-Identifier: MIT
#include "tests/support/PrivateBus.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tolvik::testing {

namespace {

// The daemon answers once its socket accepts a connection.
bool Accepts(const std::filesystem::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of the zeroed array's end, so the path stays terminated.
    socketPath.string().copy(address.sun_path, sizeof address.sun_path - 1);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

PrivateBus::PrivateBus(const std::filesystem::path& folder)
    : socket_(folder / "bus"), address_("unix:path=" + socket_.string()), log_(folder / "bus.log") {
    Start();
}

// The body runs before the members go, so the daemon is awake by the time its ChildProcess is
// destroyed.
PrivateBus::~PrivateBus() {
    if (stopped_)
        daemon_->Signal(SIGCONT);
}

void PrivateBus::Signal(int signal) {
    daemon_->Signal(signal);
    // Other signals leave the flag alone: it tells whether a SIGCONT is still owed.
    if (signal == SIGSTOP || signal == SIGCONT)
        stopped_ = signal == SIGSTOP;
}

void PrivateBus::Restart() {
    if (stopped_)
        Signal(SIGCONT);
    daemon_->Kill();
    // Start then waits on an absent path, as it did the first time; a socket already gone is no
    // error here.
    std::filesystem::remove(socket_);
    Start();
}

void PrivateBus::Start() {
    // With --nofork the daemon stays the direct child, so Signal, Kill and Running act on the bus
    // itself.
    daemon_ = std::make_unique<ChildProcess>(
        ChildProcess::Options{.command = {"/usr/bin/dbus-daemon", "--session", "--nofork",
                                          "--nopidfile", "--address=" + address_},
                              .output = log_});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Tries every 10 ms for up to 10 seconds, but gives up at once when the daemon has already
    // exited.
    while (!Accepts(socket_)) {
        if (!daemon_->Running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the private dbus-daemon did not start on " + address_);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace tolvik::testing
