// SPDX-License-Identifier: MIT
#include "settings/StartUpStates.h"

#include "settings/RelayEntries.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tolvik {

// Builds the start-up table from one section, with ForEachRelayEntry handing over a relay number
// and its text. Relays without an entry keep Restore, the enumerator with value zero, because the
// table starts zeroed.
StartUpStates LoadStartUpStates(const SettingsStore& store, const std::filesystem::path& file) {
    StartUpStates states{};
    ForEachRelayEntry(store, file, keys::StartUpSection, [&](int relay, std::string value) {
        std::ranges::transform(value, value.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Indexed by the relay number itself; at() throws std::out_of_range beyond the table's
        // last index.
        StartUp& state = states.at(static_cast<std::size_t>(relay));
        if (value == "restore")
            state = StartUp::Restore;
        else if (value == "on")
            state = StartUp::On;
        else if (value == "off")
            state = StartUp::Off;
        else
            return std::string("not restore, on or off");
        return std::string();
    });
    return states;
}

} // namespace tolvik
