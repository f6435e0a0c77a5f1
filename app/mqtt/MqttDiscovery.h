// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <filesystem>
#include <string>

namespace tolvik {

// This panel's id among Home Assistant's devices: tolvik_<panel key> (PanelKey.h), so it stays
// the same across starts and a renamed host, and differs between two panels of one machine.
std::string MqttNodeId(const std::string& panelKey);

struct MqttDiscoveryItem {
    std::string topic;  // <prefix>/switch/<node>/relay<n>/config
    QByteArray payload; // the JSON config
};

struct MqttDevice {
    std::string prefix; // Home Assistant's discovery prefix
    std::string node;
    std::string baseTopic;
    std::string port;  // the serial port, to name the device
    std::string board; // the board's name; empty for an unnamed board
};

// The retained config that makes relay `relay` a switch in Home Assistant, named `name`
// (the [Names] entry) or "Rele n" when it has none.
MqttDiscoveryItem MqttSwitchConfig(const MqttDevice& device, int relay, const std::string& name);

} // namespace tolvik
