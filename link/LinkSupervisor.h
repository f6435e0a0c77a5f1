#pragma once

#include "LampColor.h"
#include "RelayBank.h"
#include "SerialLink.h"

#include <chrono>
#include <functional>

namespace tolvik {

// The lamp that shows whether the link is open.
class LinkLamp {
public:
    virtual ~LinkLamp() = default;
    virtual void PaintLinkLamp(TColor color) = 0;
};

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
