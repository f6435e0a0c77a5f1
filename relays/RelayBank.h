// SPDX-License-Identifier: MIT
#pragma once

#include "relays/OutputStore.h"
#include "relays/RelayCommand.h"
#include "relays/RelayLamps.h"
#include "relays/RelayLink.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace tolvik {

// The eight relay flags and the operations that switch them over the link.
// Every change is sent first and recorded only once the write has gone through,
// so the flags always hold what the board was last told. The flags are the loads' states: an
// inverted relay's load is on while the board's relay is off, so its commands, the replay and
// the stored value carry the opposite of its flag, and nothing above the bank sees the board's
// side of it.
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
    // Sends every relay's current state, relay 1 first, but the relays of interlock groups that
    // are off before all others; changes no flag. Raises, sending nothing, when two of a group
    // are on.
    void Replay();

    // The loads' states, bit n-1 for relay n; the stored value is this with inverted bits flipped.
    std::uint8_t OutputValue() const;
    // Sets the flags from a stored value, the board's states: relay n is on when bit n-1 is set.
    void LoadOutputValue(int value);
    // Bit n-1 set: relay n is inverted. Set before LoadOutputValue.
    void SetInverted(std::uint8_t inverted) { inverted_ = inverted; }
    std::uint8_t Inverted() const { return inverted_; }
    // What the board was sent for the relay: its flag, or the opposite when it is inverted.
    bool BoardOn(int relay) const {
        return IsOn(relay) != ((inverted_ & RelayMask.at(relay)) != 0);
    }
    bool IsOn(int relay) const { return RelayState.at(relay) != 0; }

    // Relays whose loads are never on together, one mask a group. The last line of their
    // interlock: an On while another of the group is on raises, sending nothing; the panel
    // switches the others off first.
    void SetInterlocks(std::vector<std::uint8_t> groups) { groups_ = std::move(groups); }
    // Hears every switch that went out, with the load's new state.
    std::function<void(int relay, bool on)> AfterSend;

    // Indexed 1..8; 0 is off, 1 is on.
    std::array<std::uint8_t, RelayCount + 1> RelayState{};

private:
    void Switch(int relay, bool on);
    bool Accepts(int relay) const;

    RelayLink& link_;
    RelayLamps& lamps_;
    OutputStore& store_;
    std::uint8_t inverted_ = 0;
    std::vector<std::uint8_t> groups_;
};

} // namespace tolvik
