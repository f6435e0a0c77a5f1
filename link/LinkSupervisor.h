// SPDX-License-Identifier: MIT
#pragma once

#include "link/LinkLamp.h"
#include "link/SerialLink.h"
#include "relays/RelayBank.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tolvik {

// Keeps the link open: once a second it opens a closed link and replays the relay states.
class LinkSupervisor {
public:
    using SleepFn = std::function<void(std::chrono::milliseconds)>;

    LinkSupervisor(SerialLink& link, RelayBank& bank, LinkLamp& lamp, SleepFn sleep = {});

    // One timer tick.
    void Tick();
    // The link's after-open and after-close events.
    void AfterOpen();
    void AfterClose();

private:
    // Logs an opening's outcome when it differs from the last one: `raised` is the failure's
    // message, empty for an opening that worked.
    void NoteOpening(const std::string& raised);

    SerialLink& link_;
    RelayBank& bank_;
    LinkLamp& lamp_;
    SleepFn sleep_;
    // Why the last opening failed, as logged: a port that stays absent is logged once.
    // Nothing before the first attempt; empty after one that worked.
    std::optional<std::string> openingFailure_;
};

} // namespace tolvik
