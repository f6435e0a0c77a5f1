// SPDX-License-Identifier: MIT
#include "relays/RelayBank.h"

#include "logging/CoreLog.h"

#include <string>

namespace tolvik {

RelayBank::RelayBank(RelayLink& link, RelayLamps& lamps, OutputStore& store)
    : link_(link), lamps_(lamps), store_(store) {}

bool RelayBank::Accepts(int relay) const {
    return IsRelayNumber(relay) && link_.Connected();
}

void RelayBank::Switch(int relay, bool on) {
    const bool inverted = (inverted_ & RelayMask[relay]) != 0;
    const std::string command = RelayCommand(relay, on != inverted);
    link_.WriteStr(command);
    Log(LogLayer::Relays, LogLevel::Debug,
        "relay " + std::to_string(relay) + (on ? " on" : " off") + (inverted ? ", inverted" : "") +
            " (" + command + ")");
    RelayState[relay] = on ? 1 : 0;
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
    store_.StoreOutputValue(static_cast<std::uint8_t>(OutputValue() ^ inverted_));
}

void RelayBank::Replay() {
    for (int n = 1; n <= RelayCount; ++n)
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
