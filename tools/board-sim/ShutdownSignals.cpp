// SPDX-License-Identifier: MIT
#include "tools/board-sim/ShutdownSignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tolvik {

namespace {

// Connects signal handlers to a poll loop through a pipe: the handler writes a byte and the read
// end becomes readable. The pipe is file-wide because a handler receives no object, so only one
// ShutdownSignals may exist at a time.
int pipeEnds[2] = {-1, -1};
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnStopSignal(int) {
    // The handler can interrupt code that is about to inspect errno.
    const int savedErrno = errno;
    const char byte = 1;
    // If the pipe is full the write fails harmlessly, as the read end is readable already.
    [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

ShutdownSignals::ShutdownSignals() {
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == -1)
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : StopSignals)
        sigaction(signal, &action, nullptr);
    // A reader of our output that goes away must not kill us before the link is removed.
    std::signal(SIGPIPE, SIG_IGN);
}

ShutdownSignals::~ShutdownSignals() {
    // Handlers go first, so none can write to a closed descriptor.
    for (int signal : StopSignals)
        std::signal(signal, SIG_DFL);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

int ShutdownSignals::Descriptor() const {
    return pipeEnds[0];
}

} // namespace tolvik
