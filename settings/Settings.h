// SPDX-License-Identifier: MIT
#pragma once

#include "link/SerialLink.h"
#include "relays/RelayBank.h"
#include "settings/ini/SettingsStore.h"

namespace tolvik {

// Port name, baud rate and relay states from the store; the link stays closed.
void LoadSettings(SettingsStore& store, SerialLink& link, RelayBank& bank);
// Closes the link, then writes the port name and baud rate.
void SaveSettings(SettingsStore& store, SerialLink& link);

} // namespace tolvik
