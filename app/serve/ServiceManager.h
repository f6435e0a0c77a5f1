// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tolvik {

// What the service tells systemd over the notification socket it was given (NOTIFY_SOCKET):
// when it serves, what it is doing, that it reloads or stops. Without the variable (not run
// by systemd, or by a unit that is not Type=notify) every call does nothing. The protocol is
// one datagram of "KEY=value" lines (sd_notify(3)); a lost datagram is not retried, since
// systemd only shows what it carries.
class ServiceManager {
public:
    // Reads the socket's address from NOTIFY_SOCKET; `address` in place of it for tests.
    ServiceManager();
    explicit ServiceManager(std::string address);

    bool Active() const { return !address_.empty(); }
    void Ready() const;
    // Shown by `systemctl status` as the unit's "Status:"; one line.
    void Status(std::string_view text) const;
    void Reloading() const;
    void Stopping() const;

private:
    void Send(std::string_view message) const;

    std::string address_;
};

} // namespace tolvik
