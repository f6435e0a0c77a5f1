// SPDX-License-Identifier: MIT
#include "settings/SettingsOutputStore.h"

#include "settings/SettingsKeys.h"

#include <string>

namespace tolvik {

// Saves the value as decimal text under one fixed key: 65 is written as "65", not "A".
void SettingsOutputStore::StoreOutputValue(std::uint8_t value) {
    store_.WriteString(keys::Value.section, keys::Value.name, std::to_string(value));
}

} // namespace tolvik
