// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/SwitchSource.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvik {

// One entry of the switching log: a relay switched, a pulse begun or ended, or a replay.
struct SwitchRecord {
    enum class Kind { Switch, PulseStart, PulseEnd, PulseEndUnsent, Replay };
    Kind kind = Kind::Switch;
    int relay = 0; // 1..8; 0 for a replay, which sends all eight
    bool on = false;
    std::uint8_t value = 0;                // a replay's relays, bit n-1 for relay n
    std::chrono::milliseconds duration{0}; // a pulse's
    SwitchCaller caller;
    std::string relayName; // empty when the relay has none
    std::string port;
};

// "Relay 3 (Pump) on: bus call from busctl, pid 4242"
std::string SwitchLogMessage(const SwitchRecord& record);

// Where the panel writes its records; the program's writes to the journal.
using SwitchLog = std::function<void(const SwitchRecord&)>;

// To the systemd journal, one record with MESSAGE and TOLVIK_* fields; without a journal
// socket, or while the journal refuses records (its socket left behind by a stopped journald;
// said once), the message goes to the tolvik.relays logging category (stderr) instead, outside
// text escaped as SafeText does.
void WriteToJournal(const SwitchRecord& record);

} // namespace tolvik
