// SPDX-License-Identifier: MIT
#pragma once

#include "settings/PulseButtons.h"
#include "settings/RelayNames.h"

#include <QByteArray>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvik {

// This panel's id among Home Assistant's devices: tolvik_<panel key> (PanelKey.h), so it stays
// the same across starts and a renamed host, and differs between two panels of one machine.
std::string MqttNodeId(const std::string& panelKey);

// The id earlier versions gave the panel: the host name and a digest of the settings file's
// absolute path. Only to clear what they published. Letters, digits, '_' and '-' only.
std::string MqttHostNodeId(const std::string& hostName, const std::filesystem::path& settingsFile);

struct MqttDiscoveryItem {
    std::string topic;
    QByteArray payload; // the JSON config; empty to remove what the topic held
};

struct MqttDevice {
    std::string prefix; // Home Assistant's discovery prefix
    std::string node;
    std::string baseTopic;
    std::string port;  // the serial port, to name an unnamed board
    std::string board; // the board's name; empty for an unnamed board
};

// The device's short name in Home Assistant: the board's name, else the port's last path
// element ("ttyUSB0"); every entity's name follows it there.
std::string MqttDeviceName(const MqttDevice& device);

// <prefix>/device/<node>/config
std::string MqttDeviceConfigTopic(const std::string& prefix, const std::string& node);

// The one retained config of Home Assistant's device-based discovery (2024.11 and later): the
// device, the origin, availability (the panel on the broker and the board's link, both
// needed), a switch per relay named `names` (or "Relay n"), the link as a connectivity
// sensor, and a button per relay `pulses` gives a pulse.
MqttDiscoveryItem MqttDeviceConfig(const MqttDevice& device, const RelayNames& names,
                                   const PulseButtons& pulses);

// The per-entity configs earlier versions published under `node`, each emptied: publishing
// them retained removes those entities from Home Assistant and the broker.
std::vector<MqttDiscoveryItem> MqttRetiredSwitchConfigs(const std::string& prefix,
                                                        const std::string& node);

} // namespace tolvik
