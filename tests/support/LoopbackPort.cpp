// SPDX-License-Identifier: MIT
#include "tests/support/LoopbackPort.h"

#include <arpa/inet.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvik::testing {

// Port and address are stored in network byte order, whatever the host uses. Port 0 leaves the
// choice to the system when the address is bound.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// getsockname replaces the 0 in address with the port the system picked. The socket is closed
// before returning, so nothing reserves that port for the caller.
int FreeLoopbackPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    const bool bound = socket >= 0 &&
                       ::bind(socket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (socket >= 0)
        ::close(socket);
    if (!bound)
        throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

// This makes a real connection: probing a LoopbackListener leaves an empty "<connection>" in what
// it received.
bool ListeningOnLoopback(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    const bool connected =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

// Non-blocking, so that Received stops when no connection is queued instead of waiting for one.
LoopbackListener::LoopbackListener()
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // The destructor does not run when a constructor throws, so the socket is closed here.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (socket_ >= 0)
            ::close(socket_);
        throw std::runtime_error("no listener on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    ::close(socket_);
}

// Takes queued connections one after another until accept4 finds none. A client that sent "abc"
// and closed gives "<connection>abc"; a second call reports only connections that came since.
std::string LoopbackListener::Received() const {
    std::string bytes;
    for (int peer; (peer = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        bytes += "<connection>";
        pollfd wait{peer, POLLIN, 0};
        char buffer[512];
        ssize_t got = 0;
        // The poll bounds each read to two seconds of silence; a client that closes ends the loop
        // at once, as read then gives 0.
        while (::poll(&wait, 1, 2000) > 0 && (got = ::read(peer, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        ::close(peer);
    }
    return bytes;
}

} // namespace tolvik::testing
