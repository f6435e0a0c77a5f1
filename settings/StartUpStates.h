// SPDX-License-Identifier: MIT
#pragma once

#include "relays/RelayCommand.h"
#include "settings/ini/SettingsStore.h"

#include <array>
#include <filesystem>

namespace tolvik {

// What the first replay after the panel starts sends for a relay's load: its stored state
// (restore), or on, or off. Later replays send the stored states.
enum class StartUp { Restore, On, Off };
using StartUpStates = std::array<StartUp, RelayCount + 1>; // [1] .. [8]

// [StartUp]: "3=off", "4=on", "5=restore"; a relay without a key restores. Read only, as
// [Names]; a bad entry is logged and ignored.
StartUpStates LoadStartUpStates(const SettingsStore& store, const std::filesystem::path& file);

} // namespace tolvik
