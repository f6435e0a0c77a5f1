// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tolvik::testing {

// A session bus of our own: the dbus-daemon that dbus-run-session starts, listening on a
// socket in a folder the test owns, stopped with this object.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // "unix:path=...", for DBUS_SESSION_BUS_ADDRESS.
    const std::string& Address() const { return address_; }
    std::string EnvironmentEntry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

    // SIGSTOP makes a bus that takes connections and never answers; SIGCONT wakes it. A bus
    // still stopped when this object goes is woken first, so that it can be ended.
    void Signal(int signal);
    // Kills the daemon and starts a new one on the same address, as a session restarting it.
    void Restart();

private:
    void Start();

    std::filesystem::path socket_;
    std::string address_;
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> daemon_;
    bool stopped_ = false;
};

} // namespace tolvik::testing
