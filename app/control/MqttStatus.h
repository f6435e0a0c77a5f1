// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// The panel's MQTT connection as every face shows it. Never holds the password.
struct MqttStatus {
    bool connected = false;
    std::string broker; // host:port
    std::string topic;  // the base topic
    // Why not connected; while connected, what was refused all the same (the subscription, a
    // message), or empty.
    std::string reason;

    // "connected to broker.lan:1883 as tolvik/bench1", "connected to broker.lan:1883 as
    // tolvik/bench1, but <reason>", or "not connected to broker.lan:1883: <reason>".
    std::string Described() const;
    bool operator==(const MqttStatus&) const = default;
};

} // namespace tolvik
