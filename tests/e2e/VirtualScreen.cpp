#include "tests/e2e/VirtualScreen.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace tolvik::testing {

namespace {

constexpr int StartDeadlineMilliseconds = 15000;

// Xvfb writes the display number to this pipe once it accepts connections.
std::string ReadDisplayNumber(int descriptor) {
    std::string number;
    for (;;) {
        pollfd watched{descriptor, POLLIN, 0};
        if (poll(&watched, 1, StartDeadlineMilliseconds) <= 0)
            throw std::runtime_error("Xvfb did not report a display in time");
        char chunk[32];
        const ssize_t count = read(descriptor, chunk, sizeof chunk);
        if (count <= 0)
            throw std::runtime_error("Xvfb ended before it reported a display");
        number.append(chunk, static_cast<std::size_t>(count));
        if (const auto end = number.find('\n'); end != std::string::npos)
            return number.substr(0, end);
    }
}

} // namespace

VirtualScreen::VirtualScreen() {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) == -1)
        throw std::runtime_error("pipe failed");
    try {
        server_ = std::make_unique<ChildProcess>(ChildOptions{
            {"/usr/bin/Xvfb", "-displayfd", std::to_string(pipeEnds[1]), "-screen", "0",
             "1600x900x24", "-nolisten", "tcp", "-noreset"},
            {},
            {},
            pipeEnds[1],
        });
    } catch (...) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        throw;
    }
    close(pipeEnds[1]);
    try {
        display_ = ReadDisplayNumber(pipeEnds[0]);
        display_.insert(display_.begin(), ':');
    } catch (...) {
        close(pipeEnds[0]);
        throw;
    }
    close(pipeEnds[0]);
}

VirtualScreen::~VirtualScreen() {
    server_->Stop();
}

} // namespace tolvik::testing
