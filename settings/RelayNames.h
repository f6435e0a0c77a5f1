// SPDX-License-Identifier: MIT
#pragma once

#include "relays/RelayCommand.h"
#include "settings/ini/SettingsStore.h"

#include <array>
#include <string>

namespace tolvik {

// The names the user gave the relays, [1] .. [8]; empty where a relay has none.
using RelayNames = std::array<std::string, RelayCount + 1>;

// Names/1 .. Names/8. The program only reads them: the user keeps them in the file.
RelayNames LoadRelayNames(const SettingsStore& store);

} // namespace tolvik
