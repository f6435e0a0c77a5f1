// SPDX-License-Identifier: MIT
#include "settings/store/SettingsOutputStore.h"

#include "logging/CoreLog.h"
#include "settings/SettingsKeys.h"

#include <exception>
#include <string>

namespace tolvik {

// Rethrows after a failed write, so the caller sees it whether or not it was logged.
void SettingsOutputStore::StoreOutputValue(std::uint8_t value) {
    try {
        // The 8-bit value is promoted to int, so 134 is stored as the text "134", not as one
        // character.
        store_.WriteString(keys::Value.section, keys::Value.name, std::to_string(value));
    } catch (const std::exception& failure) {
        if (failure_ != failure.what())
            Log(LogLayer::Settings, LogLevel::Warning,
                std::string("storing the relay states failed: ") + failure.what());
        failure_ = failure.what();
        throw;
    }
    // A non-empty failure_ means the previous store failed, so recovery is logged once.
    if (!failure_.empty())
        Log(LogLayer::Settings, LogLevel::Info, "the relay states are stored again");
    failure_.clear();
}

} // namespace tolvik
