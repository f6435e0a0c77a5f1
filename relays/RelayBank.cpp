// SPDX-License-Identifier: MIT
#include "relays/RelayBank.h"

#include "logging/CoreLog.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace tolvik {

// Turns switch requests into board commands and keeps flags, lamps and store in step with them.
// On, Off and Toggle go through Accepts into Switch, which sends, records and ends in ShowRelays.
// LoadOutputValue and Replay run the other way: stored value to flags, flags to board. Both ways
// apply the same inversion mask, so it must not change between loading and sending.
RelayBank::RelayBank(RelayLink& link, RelayLamps& lamps, OutputStore& store)
    : link_(link), lamps_(lamps), store_(store) {}

// Also guards the unchecked array indexing in Switch and Toggle; a refused call returns silently.
bool RelayBank::Accepts(int relay) const {
    return IsRelayNumber(relay) && link_.Connected();
}

void RelayBank::Switch(int relay, bool on) {
    // Tested before the write, and only for switching on. With group 3 (relays 1 and 2) and relay
    // 1 on, On(2) finds 3 & 1 & ~2 = 1 and throws.
    for (const std::uint8_t group : groups_)
        if (on && (group & RelayMask[relay]) != 0 &&
            (group & OutputValue() & ~RelayMask[relay]) != 0)
            throw std::runtime_error("Relay " + std::to_string(relay) +
                                     " was not switched on: another relay of its interlock group "
                                     "is on");
    const bool inverted = (inverted_ & RelayMask[relay]) != 0;
    const std::string command = RelayCommand(relay, on != inverted);
    // A throw here leaves flag, hook, lamps and store as they were.
    link_.WriteStr(command);
    Log(LogLayer::Relays, LogLevel::Debug,
        "relay " + std::to_string(relay) + (on ? " on" : " off") + (inverted ? ", inverted" : "") +
            " (" + command + ")");
    RelayState[relay] = on ? 1 : 0;
    // Called before ShowRelays, so a store that throws cannot keep the hook from hearing a switch
    // already sent.
    if (AfterSend)
        AfterSend(relay, on);
    ShowRelays();
}

void RelayBank::On(int relay) {
    if (Accepts(relay))
        Switch(relay, true);
}

void RelayBank::Off(int relay) {
    if (Accepts(relay))
        Switch(relay, false);
}

void RelayBank::Toggle(int relay) {
    if (Accepts(relay))
        Switch(relay, RelayState[relay] == 0);
}

void RelayBank::ShowRelays() {
    for (int n = 1; n <= RelayCount; ++n)
        lamps_.ShowRelayState(n, IsOn(n));
    // XOR turns load states into board states: loads 1 and 3 on (5) with relay 3 inverted (4)
    // store 1, and LoadOutputValue gets 5 back from 1 ^ 4.
    store_.StoreOutputValue(static_cast<std::uint8_t>(OutputValue() ^ inverted_));
}

void RelayBank::Replay() {
    std::uint8_t offFirst = 0;
    // Every group is checked before the first write, so a conflict sends nothing.
    for (const std::uint8_t group : groups_) {
        if (std::popcount(static_cast<std::uint8_t>(group & OutputValue())) > 1)
            throw std::runtime_error("The relay states to replay put two relays of an interlock "
                                     "group on: nothing was sent");
        // Group 3 with only relay 2 on gives 3 & ~2 = 1: relay 1 is sent off before relay 2 is
        // sent on, so both loads are not on in between.
        offFirst |= group & ~OutputValue();
    }
    for (int n = 1; n <= RelayCount; ++n)
        if ((offFirst & RelayMask[n]) != 0)
            link_.WriteStr(RelayCommand(n, BoardOn(n)));
    for (int n = 1; n <= RelayCount; ++n)
        if ((offFirst & RelayMask[n]) == 0)
            link_.WriteStr(RelayCommand(n, BoardOn(n)));
}

std::uint8_t RelayBank::OutputValue() const {
    std::uint8_t sum = 0;
    for (int n = 1; n <= RelayCount; ++n)
        if (IsOn(n))
            sum = static_cast<std::uint8_t>(sum + RelayMask[n]);
    return sum;
}

void RelayBank::LoadOutputValue(int value) {
    for (int n = 1; n <= RelayCount; ++n)
        RelayState[n] = ((value ^ inverted_) & RelayMask[n]) != 0 ? 1 : 0;
}

} // namespace tolvik
