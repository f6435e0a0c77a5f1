// SPDX-License-Identifier: MIT
#pragma once

#include <netinet/in.h>
#include <string>

namespace tolvik::testing {

// The address of a port on 127.0.0.1.
sockaddr_in Loopback(int port);
// A port nothing listens on now: the system's pick for a socket bound to port 0.
int FreeLoopbackPort();
// Whether something accepts connections on the port.
bool ListeningOnLoopback(int port);

// A listener of the test's own on a free port of 127.0.0.1 that never answers: whatever a
// client sends it, anyone on the wire could read.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return port_; }
    // What every connection that came sent, each after "<connection>" and read until it is
    // quiet for two seconds; "" when none came.
    std::string Received() const;

private:
    int socket_;
    int port_ = 0;
};

} // namespace tolvik::testing
