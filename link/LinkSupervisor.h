// SPDX-License-Identifier: MIT
#pragma once

#include "link/LinkLamp.h"
#include "link/SerialLink.h"
#include "relays/RelayBank.h"

#include <chrono>
#include <functional>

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
    SerialLink& link_;
    RelayBank& bank_;
    LinkLamp& lamp_;
    SleepFn sleep_;
};

} // namespace tolvik
