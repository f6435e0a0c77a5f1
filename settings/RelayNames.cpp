// SPDX-License-Identifier: MIT
#include "settings/RelayNames.h"

#include "settings/SettingsKeys.h"

namespace tolvik {

// Looks up one key per relay number; slot 0 belongs to no relay and stays empty, so callers index
// by relay number.
RelayNames LoadRelayNames(const SettingsStore& store) {
    RelayNames names;
    for (int relay = 1; relay <= RelayCount; ++relay)
        names[static_cast<std::size_t>(relay)] =
            store.ReadString(keys::NamesSection, std::to_string(relay), "");
    return names;
}

} // namespace tolvik
