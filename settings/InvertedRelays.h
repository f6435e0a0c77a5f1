// SPDX-License-Identifier: MIT
#pragma once

#include "settings/ini/SettingsStore.h"

#include <cstdint>
#include <filesystem>

namespace tolvik {

// [Inverted]: relay n whose key is 1 (yes, true, on) drives a load that is on while the
// board's relay is off; bit n-1 set. Read only, as [Names]; a bad entry is logged and ignored.
std::uint8_t LoadInvertedRelays(const SettingsStore& store, const std::filesystem::path& file);

} // namespace tolvik
