// SPDX-License-Identifier: MIT
#pragma once

#include "settings/ini/SettingsStore.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvik {

// Relays whose loads are never on together: switching one on first switches the others off,
// and after the dead time, when there is one, switches it on.
struct InterlockGroup {
    std::string name;
    std::uint8_t relays = 0; // bit n-1 for relay n; two or more
    std::chrono::milliseconds deadTime{0};
    bool operator==(const InterlockGroup&) const = default;
};

struct Interlocks {
    std::vector<InterlockGroup> groups; // no relay in two
    // Set when the section holds an entry the program cannot take: the whole section is
    // refused, so that no group is half applied, and this says which entry and why.
    std::string refusal;

    // The group of a relay, or none.
    const InterlockGroup* GroupOf(int relay) const;
    bool operator==(const Interlocks&) const = default;
};

inline constexpr std::chrono::milliseconds LongestDeadTime{std::chrono::minutes(1)};

// [Interlock]: one group a line, "Motor=1,2 500ms": a name, the relays (comma or blank between
// them) and optionally the dead time in milliseconds, 0 to 60000. Read only, as [Names].
Interlocks LoadInterlocks(const SettingsStore& store, const std::filesystem::path& file);

} // namespace tolvik
