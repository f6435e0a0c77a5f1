// SPDX-License-Identifier: MIT
#pragma once

#include "settings/PulseButtons.h"
#include "settings/ini/SettingsStore.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tolvik {

// The [Mqtt] section: the broker this panel reports to and takes commands from. The program
// only reads it, as [Names]: the user keeps it in the file.
struct MqttSettings {
    std::string host;
    int port = 1883; // 8883 when caFile is set and Port is absent
    std::string user;
    std::filesystem::path passwordFile; // empty: no password
    std::filesystem::path caFile;       // set: TLS, the server verified against it
    std::string topic;                  // the base of every topic, without a trailing '/'
    std::string discovery;              // Home Assistant's prefix; empty: no discovery
    PulseButtons pulseButtons{};        // [Pulse], read by the bridge beside [Mqtt]
    // Why these settings cannot be used (a port that is no port, a topic with a wildcard);
    // empty when they can.
    std::string problem;
    bool operator==(const MqttSettings&) const = default;
};

inline constexpr int MqttPlainPort = 1883;
inline constexpr int MqttTlsPort = 8883;

// Whether [Mqtt] names a Host. Without one there is no MQTT at all, and a panel reads nothing
// else of the section (nor the machine's id for its default topic).
bool NamesMqttHost(const SettingsStore& store);

// Nothing when [Mqtt] names no Host: then there is no MQTT at all. The default topic is
// tolvik/<board>-<key8>: the board's name (the host name for an unnamed board) and the first
// 8 digits of the panel's key (PanelKey.h), so two panels of one host never share it and a
// port that changes its name leaves it as it is.
std::optional<MqttSettings> LoadMqttSettings(const SettingsStore& store,
                                             const std::string& hostName, const std::string& board,
                                             const std::string& panelKey);

// text with every character MQTT gives a meaning to in a topic level ('/', '+', '#'), every
// control character and every blank replaced by '_'.
std::string TopicLevelSafe(const std::string& text);

} // namespace tolvik
