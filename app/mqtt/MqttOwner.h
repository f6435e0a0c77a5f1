// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <optional>
#include <string>

namespace tolvik {

// The panel that uses a topic, as its retained claim on <topic>/owner says.
struct MqttOwner {
    std::string node;
    std::string host;
    std::string discovery; // the discovery config topic it published; empty: none
    bool operator==(const MqttOwner&) const = default;
};

// The claim as JSON: {"node":...,"host":...,"discovery":...}.
QByteArray MqttOwnerClaim(const MqttOwner& owner);
// Nothing for a payload that is not a claim (an empty one clears it).
std::optional<MqttOwner> ReadMqttOwnerClaim(const QByteArray& payload);

} // namespace tolvik
