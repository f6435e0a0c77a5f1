// SPDX-License-Identifier: MIT
#pragma once

#include <netinet/in.h>

namespace tolvik::testing {

// The address of a port on 127.0.0.1.
sockaddr_in Loopback(int port);
// A port nothing listens on now: the system's pick for a socket bound to port 0.
int FreeLoopbackPort();
// Whether something accepts connections on the port.
bool ListeningOnLoopback(int port);

} // namespace tolvik::testing
