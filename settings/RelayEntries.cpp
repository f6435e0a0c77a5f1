// SPDX-License-Identifier: MIT
#include "settings/RelayEntries.h"

#include "logging/CoreLog.h"
#include "relays/RelayCommand.h"

#include <array>

namespace tolvik {

namespace {

// The relay a key names: "1" to "8" exactly, or 0.
int RelayOfKey(const std::string& key) {
    // The single-character test refuses "01", "10" and an empty key, and has to come first so that
    // key[0] exists. The upper bound works only while RelayCount is a single digit.
    if (key.size() != 1 || key[0] < '1' || key[0] > '0' + RelayCount)
        return 0;
    return key[0] - '0';
}

} // namespace

void LogIgnoredEntry(const std::filesystem::path& file, const std::string& section,
                     const std::string& entry, const std::string& why) {
    Log(LogLayer::Settings, LogLevel::Warning,
        file.string() + " [" + section + "] " + entry + ": " + why + "; ignored");
}

void ForEachRelayEntry(
    const SettingsStore& store, const std::filesystem::path& file, const std::string& section,
    const std::function<std::string(int relay, const std::string& value)>& take) {
    // Indexed by relay number, so slot 0 stays unused.
    std::array<bool, RelayCount + 1> seen{};
    for (const auto& [key, value] : store.ReadEntries(section)) {
        // An entry without a value has to be dealt with before the dereference below.
        if (!value) {
            LogIgnoredEntry(file, section, key, "not a key=value line");
            continue;
        }
        const std::string entry = key + "=" + *value;
        const int relay = RelayOfKey(key);
        if (relay == 0) {
            LogIgnoredEntry(file, section, entry,
                            std::string("the key is not a relay ") + RelayRange);
            continue;
        }
        if (seen.at(static_cast<std::size_t>(relay))) {
            LogIgnoredEntry(file, section, entry,
                            "relay " + key + " is given twice, the first counts");
            continue;
        }
        // Marked before `take` has judged the value, so a refused first entry still uses up its
        // relay: with "3=abc" and then "3=2s", the second is logged as a repeat and relay 3 gets
        // nothing.
        seen.at(static_cast<std::size_t>(relay)) = true;
        // `take` sees only relay numbers from 1 to RelayCount, each at most once per call, so it
        // may use them as an index unchecked.
        const std::string why = take(relay, *value);
        if (!why.empty())
            LogIgnoredEntry(file, section, entry, why);
    }
}

} // namespace tolvik
