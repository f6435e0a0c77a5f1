// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/PanelState.h"

#include <string>

namespace tolvik {

// What `systemctl status` shows of the service on its "Status:" line: the link's state (or
// why it is closed and what to do), the relays that are on, and a failure that lasts.
std::string ServiceStatusText(const PanelState& state);

} // namespace tolvik
