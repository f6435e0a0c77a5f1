// SPDX-License-Identifier: MIT
#pragma once

#include "link/DefaultPort.h"

namespace tolvik {

// The settings file's name, beside the program or in the user's own folder (SettingsFilePath.h).
inline constexpr const char* SettingsFileName = "TOLVIK.ini";

// One key of the settings file and the text that stands for it when it is absent.
struct SettingsKey {
    const char* section;
    const char* name;
    const char* fallback;
};

// Every key the program reads or writes, with its default, in one place.
namespace keys {
inline constexpr SettingsKey Com{"Serial", "Com", DefaultPort};
inline constexpr SettingsKey BaudRate{"Serial", "BaudRate", "9600"};
// Read through StrToIntDef, whose own default (0) an empty text gives.
inline constexpr SettingsKey Value{"Output", "Value", ""};
// [Names]: one key per relay number, "" when a relay has no name.
inline constexpr const char* NamesSection = "Names";
// [Inverted], [StartUp] and [Interlock]: read only, as [Names]; without them nothing changes.
inline constexpr const char* InvertedSection = "Inverted";
inline constexpr const char* StartUpSection = "StartUp";
inline constexpr const char* InterlockSection = "Interlock";
// [Pulse]: read only, as [Names]; "3=500ms" gives relay 3 a pulse button in Home Assistant.
inline constexpr const char* PulseSection = "Pulse";
// [Mqtt]: read only, as [Names]. No Host, no MQTT.
inline constexpr SettingsKey MqttHost{"Mqtt", "Host", ""};
inline constexpr SettingsKey MqttPort{"Mqtt", "Port", ""}; // empty: 1883, or 8883 with CaFile
inline constexpr SettingsKey MqttUser{"Mqtt", "User", ""};
inline constexpr SettingsKey MqttPasswordFile{"Mqtt", "PasswordFile", ""};
inline constexpr SettingsKey MqttCaFile{"Mqtt", "CaFile", ""};
inline constexpr SettingsKey MqttTopic{"Mqtt", "Topic", ""}; // empty: tolvik/<board>-<key8>
inline constexpr SettingsKey MqttDiscovery{"Mqtt", "Discovery", "homeassistant"}; // empty: off
} // namespace keys

} // namespace tolvik
