// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/PanelState.h"
#include "link/OpenFailure.h"

#include <QString>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvik {

// What the link lamp tells the user in its tooltip (and the bus, in LinkReason) and accessible
// description: the device, what the state means or what to do about it, and after a failure the
// system's own error on a line of its own, to search for.

// "Link open on /dev/ttyUSB0 at 9600 baud. ..."
QString LinkOpenText(const std::string& device, int bitsPerSecond);
// Why the last opening of device failed and what to do, or, before any attempt, when the
// panel tries. A panel without a window (`windowlessSettingsFile` set) has no port list to
// point at: its advice names the settings file's key and the reload instead (of the unit
// tolvik@<board> for a named board).
QString LinkClosedText(const std::string& device, const std::optional<OpenFailure>& why,
                       const std::optional<std::filesystem::path>& windowlessSettingsFile = {},
                       const std::string& board = {});
// Why the link is closed, as the lamp's tooltip says it, on one line; empty while it is open.
// The bus's LinkReason.
QString LinkReason(const PanelState& state);
// The lamp's accessible name: "Link: open" or "Link: closed".
QString LinkLampName(bool open);

} // namespace tolvik
