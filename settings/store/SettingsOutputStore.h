// SPDX-License-Identifier: MIT
#pragma once

#include "relays/OutputStore.h"
#include "settings/ini/SettingsStore.h"

#include <cstdint>
#include <string>

namespace tolvik {

// Writes the output value as Output/Value.
class SettingsOutputStore : public OutputStore {
public:
    explicit SettingsOutputStore(SettingsStore& store) : store_(store) {}
    void StoreOutputValue(std::uint8_t value) override;

private:
    SettingsStore& store_;
    // The last store's failure, as logged: one that repeats every second is logged once.
    std::string failure_;
};

} // namespace tolvik
