#pragma once

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace tolvik::testing {

// A pseudo-terminal standing in for a board: the program opens the slave by its path,
// the test reads what arrives at the master.
class PseudoTerminal {
public:
    PseudoTerminal() {
        char name[256] = {};
        int slave = -1;
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        slavePath_ = name;
        // A child process the test starts (a bus, a client) must not keep the board plugged in.
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        // Raw from the start, so nothing the program writes is echoed back or changed.
        termios mode{};
        tcgetattr(slave, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        // Closing our slave handle lets the program be the only user of the port.
        ::close(slave);
    }
    ~PseudoTerminal() { Unplug(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }

    // Everything that arrives until `count` bytes are in or the deadline passes.
    std::string Read(std::size_t count,
                     std::chrono::milliseconds deadline = std::chrono::seconds(5)) const {
        std::string received;
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (received.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd wait{master_, POLLIN, 0};
            if (poll(&wait, 1, static_cast<int>(left.count())) <= 0 || !(wait.revents & POLLIN))
                break;
            char chunk[256];
            const ssize_t got = ::read(master_, chunk, sizeof chunk);
            if (got <= 0)
                break;
            received.append(chunk, static_cast<std::size_t>(got));
        }
        return received;
    }

    // Whatever is waiting now, without blocking beyond a short grace.
    std::string Drain(std::chrono::milliseconds grace = std::chrono::milliseconds(50)) const {
        return Read(SIZE_MAX, grace);
    }

    // The board goes away: the program's handle sees a hang-up.
    void Unplug() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string slavePath_;
};

} // namespace tolvik::testing
