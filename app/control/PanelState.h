// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/MqttStatus.h"
#include "link/OpenFailure.h"
#include "link/TBaudRate.h"
#include "settings/RelayNames.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvik {

// The panel as every face shows it, taken whole after each change.
struct PanelState {
    // Bit n-1 is relay n's load, as the board was sent it: Output/Value with the inverted bits
    // flipped.
    std::uint8_t relays = 0;
    std::uint8_t inverted = 0; // bit n-1: relay n is inverted, its load on while the board's is off
    bool relaysShown = false;  // false until the first refresh: the lamps show no state yet
    bool linkOpen = false;
    std::optional<OpenFailure> linkFailure; // why the last opening failed; none while open
    std::string port;
    TBaudRate baudRate = TBaudRate::br9600;
    std::filesystem::path settingsFile;
    std::string settingsFileReason; // why the file is where it is, in one sentence
    std::string board;              // the board's name; empty for the board without one
    bool windowless = false;        // no window: advice names settings keys, not the port list
    RelayNames names;
    std::uint8_t pulsing = 0; // bit n-1: relay n is in a pulse; `relays` holds the pulsed state
    // When each pulsing relay returns, indexed 1..8.
    std::array<std::chrono::system_clock::time_point, 9> pulseReturns{};
    // What keeps failing on the ticks (a settings file that cannot be written, say): reported
    // once when it begins, shown for as long as it lasts; empty once a tick completes.
    std::string standingFailure;
    // The MQTT bridge, when the settings file has one.
    std::optional<MqttStatus> mqtt;

    bool IsOn(int relay) const { return (relays >> (relay - 1) & 1U) != 0; }
    bool IsPulsing(int relay) const { return (pulsing >> (relay - 1) & 1U) != 0; }
    bool operator==(const PanelState&) const = default;
};

} // namespace tolvik
