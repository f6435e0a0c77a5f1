// SPDX-License-Identifier: MIT
#include "app/serve/ServiceManager.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolvik {

namespace {

std::string FromEnvironment() {
    const char* address = std::getenv("NOTIFY_SOCKET");
    return address == nullptr ? std::string() : std::string(address);
}

// A line break separates the fields of a notification, so one inside the text would begin a new
// field. Each is replaced by a space: "a\r\nb" becomes "a", two spaces, "b".
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

} // namespace

ServiceManager::ServiceManager() : ServiceManager(FromEnvironment()) {}

ServiceManager::ServiceManager(std::string address) : address_(std::move(address)) {
    // Only a path or an abstract name ("@...") that fits a socket address is one.
    sockaddr_un probe{};
    // Send copies the address into sun_path without a check of its own and relies on this limit.
    // Of the 108 bytes Linux has there at most 107 are used. A refused address is emptied, which
    // makes every call do nothing.
    if (address_.size() < 2 || address_.size() >= sizeof(probe.sun_path) ||
        (address_[0] != '/' && address_[0] != '@'))
        address_.clear();
}

void ServiceManager::Ready() const {
    Send("READY=1");
}

void ServiceManager::Status(std::string_view text) const {
    Send("STATUS=" + OneLine(text));
}

void ServiceManager::Reloading() const {
    Send("RELOADING=1");
}

void ServiceManager::Stopping() const {
    Send("STOPPING=1");
}

void ServiceManager::Send(std::string_view message) const {
    if (address_.empty())
        return;
    // Non-blocking, so a full queue at the receiver loses the message instead of holding up the
    // service.
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return;
    sockaddr_un target{};
    target.sun_family = AF_UNIX;
    std::memcpy(target.sun_path, address_.data(), address_.size());
    if (address_[0] == '@')
        target.sun_path[0] = '\0'; // an abstract name
    // The exact length matters for an abstract name, where further zero bytes would be part of the
    // name. "@ab" counts 3 bytes after the offset.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
    (void)::sendto(socket, message.data(), message.size(), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&target), length);
    ::close(socket);
}

} // namespace tolvik
