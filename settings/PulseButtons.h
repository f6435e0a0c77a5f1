// SPDX-License-Identifier: MIT
#pragma once

#include "relays/RelayCommand.h"
#include "settings/ini/SettingsStore.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvik {

// The pulse a relay's button gives, [1] .. [8]; zero where a relay has no button.
using PulseButtons = std::array<std::chrono::milliseconds, RelayCount + 1>;

// How long a pulse may last: the caller's limits, so every face keeps the same ones.
struct PulseRange {
    std::chrono::milliseconds shortest;
    std::chrono::milliseconds longest;
};

// A duration as the settings file writes one: a number with a unit, "500ms", "2s", "1.5s",
// "1m", "1h"; nothing, with the reason in `why`, for anything else, a part of a millisecond,
// or a duration outside `range`.
std::optional<std::chrono::milliseconds>
ReadPulseDuration(const std::string& text, const PulseRange& range, std::string& why);

// [Pulse]: "3=500ms" gives relay 3 a button that pulses it for 500 ms. Read only, as [Names];
// a bad entry is logged and ignored.
PulseButtons LoadPulseButtons(const SettingsStore& store, const std::filesystem::path& file,
                              const PulseRange& range);

} // namespace tolvik
