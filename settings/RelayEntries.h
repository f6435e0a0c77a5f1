// SPDX-License-Identifier: MIT
#pragma once

#include "settings/ini/SettingsStore.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tolvik {

// One line in the log, at warning level, for an entry the program does not take:
// "<file> [<section>] <key>=<value>: <why>; ignored".
void LogIgnoredEntry(const std::filesystem::path& file, const std::string& section,
                     const std::string& entry, const std::string& why);

// Hands each entry of a section whose key is a relay number 1 to 8 to `take`, which answers
// why it does not take the value (empty when it does). Every entry not taken is logged with
// LogIgnoredEntry: another key, a line without '=', a relay given twice (the first counts).
void ForEachRelayEntry(const SettingsStore& store, const std::filesystem::path& file,
                       const std::string& section,
                       const std::function<std::string(int relay, const std::string& value)>& take);

} // namespace tolvik
