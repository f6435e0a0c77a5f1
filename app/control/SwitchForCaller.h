// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/PanelControl.h"
#include "link/SerialLink.h"
#include "relays/RelayBank.h"

#include <cstdint>

namespace tolvik {

// Runs exactly what the button of `operation` runs for `relay` (same bytes, lamps and stored
// value), but tells the caller what happened: a relay outside 1..8 and a closed link are
// refusals, and a failure is caught and named instead of reaching the report.
PanelControl::Outcome SwitchForCaller(RelayBank& bank, const SerialLink& link,
                                      PanelControl::Operation operation,
                                      std::uint32_t relay) noexcept;

} // namespace tolvik
