// SPDX-License-Identifier: MIT
#pragma once

#include "relays/OutputStore.h"
#include "relays/RelayCommand.h"
#include "relays/RelayLamps.h"
#include "relays/RelayLink.h"

#include <array>
#include <cstdint>

namespace tolvik {

// The eight relay flags and the operations that switch them over the link.
// Every change is sent first and recorded only once the write has gone through,
// so the flags always hold what the board was last told.
class RelayBank {
public:
    static constexpr std::array<std::uint8_t, RelayCount + 1> RelayMask{0,  1,  2,  4,  8,
                                                                        16, 32, 64, 128};

    RelayBank(RelayLink& link, RelayLamps& lamps, OutputStore& store);

    void On(int relay);
    void Off(int relay);
    void Toggle(int relay);

    // Shows the flags on the lamps, then stores the output value.
    void ShowRelays();
    // Sends every relay's current state, relay 1 first; changes no flag.
    void Replay();

    std::uint8_t OutputValue() const;
    // Sets the flags from a stored value: relay n is on when bit n-1 is set.
    void LoadOutputValue(int value);
    bool IsOn(int relay) const { return RelayState.at(relay) != 0; }

    // Indexed 1..8; 0 is off, 1 is on.
    std::array<std::uint8_t, RelayCount + 1> RelayState{};

private:
    void Switch(int relay, bool on);
    bool Accepts(int relay) const;

    RelayLink& link_;
    RelayLamps& lamps_;
    OutputStore& store_;
};

} // namespace tolvik
