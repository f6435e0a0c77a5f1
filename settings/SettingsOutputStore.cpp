// SPDX-License-Identifier: MIT
#include "settings/SettingsOutputStore.h"

#include <string>

namespace tolvik {

void SettingsOutputStore::StoreOutputValue(std::uint8_t value) {
    store_.WriteString("Output", "Value", std::to_string(value));
}

} // namespace tolvik
