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
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // "unix:path=...", for DBUS_SESSION_BUS_ADDRESS.
    const std::string& Address() const { return address_; }
    std::string EnvironmentEntry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

private:
    std::filesystem::path socket_;
    std::string address_;
    std::unique_ptr<ChildProcess> daemon_;
};

} // namespace tolvik::testing
