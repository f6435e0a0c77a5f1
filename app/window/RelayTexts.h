// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <chrono>
#include <string>

namespace tolvik {

// The words for a relay in tooltips and accessible names; name is the user's name for the
// relay, empty when it has none.

// "Relay 3", or "Relay 3 (Pump)".
QString RelayTitle(int relay, const std::string& name);
// A lamp's accessible name: "Relay 3 (Pump): on".
QString RelayLampName(int relay, const std::string& name, bool on);
// A lamp's tooltip: its name, and while the link is closed, that the state waits for it.
QString RelayLampToolTip(int relay, const std::string& name, bool on, bool linkOpen);
// A lamp's tooltip during a pulse: "Relay 3: on. In a pulse: returns at 12:40:03.250."
QString WithPulseReturn(const QString& toolTip, std::chrono::system_clock::time_point returns);
// A button's accessible name and tooltip: "Relay 3 (Pump) on (Ctrl+F3)"; operation is
// "on", "off" or "toggle", keys as QKeySequence spells them.
QString RelayButtonText(int relay, const std::string& name, const QString& operation,
                        const QString& keys);

} // namespace tolvik
