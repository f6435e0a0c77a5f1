// SPDX-License-Identifier: MIT
#pragma once

#include "link/LinkLamp.h"
#include "link/SerialLink.h"
#include "logging/ReportOnce.h"
#include "relays/RelayBank.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tolvik {

// Keeps the link open: once a second it opens a closed link and replays the relay states.
class LinkSupervisor {
public:
    // Runs `then` once `pause` has passed. An event-driven caller arms a timer, so that
    // nothing waits on its thread; without one the supervisor sleeps.
    using PauseFn =
        std::function<void(std::chrono::milliseconds pause, std::function<void()> then)>;

    LinkSupervisor(SerialLink& link, RelayBank& bank, LinkLamp& lamp, PauseFn pause = {});

    // One timer tick. After a successful opening the replay and the refresh follow the
    // settling pause.
    void Tick();
    // The link's after-open and after-close events.
    void AfterOpen();
    void AfterClose();

    // Runs before each replay, when the bank's states may still be changed for it.
    std::function<void()> BeforeReplay;
    // Runs after each replay that went out whole.
    std::function<void()> AfterReplay;

private:
    // Logs an opening's outcome when it differs from the last one: `raised` is the failure's
    // message, empty for an opening that worked.
    void NoteOpening(const std::string& raised);
    void ReplayAndRefresh();

    SerialLink& link_;
    RelayBank& bank_;
    LinkLamp& lamp_;
    PauseFn pause_;
    // Why the last opening failed, as logged: a port that stays absent is logged once.
    // Nothing before the first attempt; empty after one that worked.
    ReportOnce<std::string> openingFailure_;
};

} // namespace tolvik
