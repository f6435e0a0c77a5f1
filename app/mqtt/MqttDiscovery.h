// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <filesystem>
#include <string>

namespace tolvik {

// This panel's id among Home Assistant's devices: the host name and a digest of the settings
// file's absolute path, so it stays the same across starts and differs between two panels
// of one machine. Letters, digits, '_' and '-' only, as discovery topics need.
std::string MqttNodeId(const std::string& hostName, const std::filesystem::path& settingsFile);

struct MqttDiscoveryItem {
    std::string topic;  // <prefix>/switch/<node>/relay<n>/config
    QByteArray payload; // the JSON config
};

struct MqttDevice {
    std::string prefix; // Home Assistant's discovery prefix
    std::string node;
    std::string baseTopic;
    std::string port; // the serial port, to name the device
};

// The retained config that makes relay `relay` a switch in Home Assistant, named `name`
// (the [Names] entry) or "Rele n" when it has none.
MqttDiscoveryItem MqttSwitchConfig(const MqttDevice& device, int relay, const std::string& name);

} // namespace tolvik
