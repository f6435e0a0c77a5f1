// SPDX-License-Identifier: MIT
#pragma once

#include "relays/OutputStore.h"

#include <cstdint>

namespace tolvik {

// Stores the relays' resting state: a relay in a pulse is stored as it will be once the pulse
// returns, so a panel killed during a pulse comes back with the relay at rest.
class RestingOutputStore : public OutputStore {
public:
    explicit RestingOutputStore(OutputStore& store) : store_(store) {}
    void StoreOutputValue(std::uint8_t value) override {
        store_.StoreOutputValue(static_cast<std::uint8_t>(value ^ pulsing_));
    }
    // Bit n-1 set: relay n is in a pulse, so what it was sent is the opposite of its rest.
    void SetPulsing(std::uint8_t pulsing) { pulsing_ = pulsing; }
    std::uint8_t Pulsing() const { return pulsing_; }

private:
    OutputStore& store_;
    std::uint8_t pulsing_ = 0;
};

} // namespace tolvik
