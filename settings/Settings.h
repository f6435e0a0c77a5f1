// SPDX-License-Identifier: MIT
#pragma once

#include "link/DefaultPort.h"
#include "link/TBaudRate.h"
#include "settings/ini/SettingsStore.h"

#include <string>

namespace tolvik {

// What the settings file keeps between runs. Whoever reads it applies it to the link and
// the relay bank; the settings code drives neither.
struct Settings {
    std::string port = DefaultPort;
    TBaudRate baudRate = TBaudRate::br9600;
    int outputValue = 0; // as read; only its low 8 bits count
    bool operator==(const Settings&) const = default;
};

// Port name, baud rate and output value, each from its key or its default.
Settings LoadSettings(const SettingsStore& store);
// Writes the port name and the baud rate (the output value is stored on every refresh).
void SaveSettings(SettingsStore& store, const Settings& settings);

} // namespace tolvik
