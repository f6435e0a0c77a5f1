#include "tests/e2e/AccessibilityBus.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvik::testing {

namespace {

constexpr int StartDeadlineMilliseconds = 15000;

// dbus-daemon writes its address, then a line end, to this pipe once it listens.
std::string ReadLine(int descriptor) {
    std::string line;
    for (;;) {
        pollfd watched{descriptor, POLLIN, 0};
        if (poll(&watched, 1, StartDeadlineMilliseconds) <= 0)
            throw std::runtime_error("dbus-daemon did not report its address in time");
        char chunk[256];
        const ssize_t count = read(descriptor, chunk, sizeof chunk);
        if (count <= 0)
            throw std::runtime_error("dbus-daemon ended before it reported its address");
        line.append(chunk, static_cast<std::size_t>(count));
        if (const auto end = line.find('\n'); end != std::string::npos)
            return line.substr(0, end);
    }
}

} // namespace

AccessibilityBus::AccessibilityBus(const std::filesystem::path& runtimeFolder,
                                   const std::string& display) {
    std::filesystem::create_directories(runtimeFolder);
    chmod(runtimeFolder.c_str(), 0700);
    // The same bus dbus-run-session starts, kept by us so that two programs share it.
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) == -1)
        throw std::runtime_error("pipe failed");
    const std::string runtime = "XDG_RUNTIME_DIR=" + runtimeFolder.string();
    try {
        sessionBus_ = std::make_unique<ChildProcess>(ChildOptions{
            {"/usr/bin/dbus-daemon", "--session", "--nofork",
             "--print-address=" + std::to_string(pipeEnds[1])},
            {runtime},
            {},
            pipeEnds[1],
        });
    } catch (...) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        throw;
    }
    close(pipeEnds[1]);
    std::string address;
    try {
        address = ReadLine(pipeEnds[0]);
    } catch (...) {
        close(pipeEnds[0]);
        throw;
    }
    close(pipeEnds[0]);
    // With the display, the launcher also announces the accessibility bus on that screen.
    environment_ = {runtime, "DBUS_SESSION_BUS_ADDRESS=" + address, display};
    launcher_ = std::make_unique<ChildProcess>(ChildOptions{
        {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, environment_, {}, -1});
}

AccessibilityBus::~AccessibilityBus() {
    launcher_->Stop();
    sessionBus_->Stop();
}

} // namespace tolvik::testing
