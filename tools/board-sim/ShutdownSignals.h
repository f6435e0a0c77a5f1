// SPDX-License-Identifier: MIT
#pragma once

namespace tolvik {

// Turns SIGINT, SIGTERM and SIGHUP into a readable descriptor (a self-pipe), so the
// main loop can wait for the line and for a request to stop in one poll.
class ShutdownSignals {
public:
    ShutdownSignals();
    ~ShutdownSignals();
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

    int Descriptor() const;
};

} // namespace tolvik
