// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/PanelState.h"
#include "app/control/PulseLimits.h"
#include "app/control/SwitchSource.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvik {

// The panel as other programs drive it: the buttons' own operations, each answered with what
// happened instead of a box, what the panel shows, and its window brought to the front.
class PanelControl {
public:
    enum class Operation { On, Off, Toggle };
    enum class Failure {
        None,
        NoSuchRelay, // outside 1..8; nothing done
        LinkClosed,  // nothing sent, nothing changed
        WriteFailed, // the command did not go out; nothing changed
        StoreFailed, // the relay switched and its lamp shows it, but Output/Value was not written
        Busy,        // the relay is already in a pulse; nothing done
        InvalidArgument, // a pulse's duration outside 10 ms .. 1 hour; nothing done
        Other,           // anything else the operation raised
    };
    struct Outcome {
        Failure failure = Failure::None;
        std::string message;     // the failure's own message; empty when done
        std::uint64_t store = 0; // the change this switch stored, for WhenStored; 0 none
    };
    // Called with the store's failure message, or an empty text once the change is stored.
    using StoreAnswer = std::function<void(const std::string& failure)>;
    using State = PanelState;

    virtual ~PanelControl() = default;

    virtual Outcome Switch(Operation operation, std::uint32_t relay,
                           const SwitchCaller& caller = {}) = 0;
    // Sends the opposite of the relay's state, and after `duration` its state again.
    virtual Outcome Pulse(std::uint32_t relay, std::chrono::milliseconds duration,
                          const SwitchCaller& caller) = 0;
    // Brings every relay to `mask` (bit n-1 is relay n), sending only those that differ,
    // relay 1 first; stops at the first failure, whose message names what was done.
    virtual Outcome Set(std::uint8_t mask, const SwitchCaller& caller = {}) = 0;
    // The settings file follows a switch without the caller waiting: answers on this thread
    // once the change `store` of an Outcome is written or has failed. Here: at once.
    virtual void WhenStored(std::uint64_t /*store*/, StoreAnswer answer) { answer({}); }
    // The panel's state as it is now; valid until the panel next changes, so a caller that
    // keeps it across a change copies it.
    virtual const State& Snapshot() const = 0;
};

} // namespace tolvik
