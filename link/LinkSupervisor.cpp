// SPDX-License-Identifier: MIT
#include "link/LinkSupervisor.h"

#include "link/DevicePath.h"
#include "logging/CoreLog.h"

#include <cstring>
#include <exception>
#include <thread>
#include <utility>

namespace tolvik {

namespace {

constexpr std::chrono::milliseconds SettleTime{100};

void SleepThenRun(std::chrono::milliseconds pause, const std::function<void()>& then) {
    std::this_thread::sleep_for(pause);
    then();
}

} // namespace

LinkSupervisor::LinkSupervisor(SerialLink& link, RelayBank& bank, LinkLamp& lamp, PauseFn pause)
    : link_(link), bank_(bank), lamp_(lamp), pause_(pause ? std::move(pause) : SleepThenRun) {}

void LinkSupervisor::Tick() {
    if (link_.Connected()) {
        // An open link needs nothing, unless its device is gone; then the next tick reopens.
        link_.CloseIfDeviceGone();
        return;
    }
    std::string failure;
    try {
        link_.SetConnected(true);
    } catch (const std::exception& raised) {
        // The port may simply be absent: the next tick tries again. A failure of the
        // after-open lines leaves the link open, and the replay goes out without the pause.
        failure = raised.what();
    } catch (...) {
        failure = "unknown failure";
    }
    if (!failure.empty() || link_.Connected())
        NoteOpening(failure);
    if (failure.empty() && link_.Connected()) {
        pause_(SettleTime, [this] { ReplayAndRefresh(); });
        return;
    }
    ReplayAndRefresh();
}

void LinkSupervisor::ReplayAndRefresh() {
    if (link_.Connected()) {
        if (BeforeReplay)
            BeforeReplay();
        bank_.Replay();
        if (AfterReplay)
            AfterReplay();
    }
    bank_.ShowRelays();
}

void LinkSupervisor::NoteOpening(const std::string& raised) {
    const std::optional<OpenFailure> why = link_.LastOpenFailure();
    std::string failure;
    if (!raised.empty() && why)
        failure = "cannot open " + why->device + ": " + std::strerror(why->error) + " (" +
                  why->message + ")";
    else if (!raised.empty())
        failure = "opening " + DevicePath(link_.Port()) + " failed: " + raised;
    if (!openingFailure_.IsNew(failure))
        return;
    if (failure.empty())
        Log(LogLayer::Link, LogLevel::Info,
            "link open on " + DevicePath(link_.Port()) + "; replaying the relay states");
    else
        Log(LogLayer::Link, LogLevel::Info, failure + "; trying again every second");
}

void LinkSupervisor::AfterOpen() {
    // The link is open from here on, whatever the control lines do: the lamp says so first.
    lamp_.ShowLinkState(true);
    link_.SetDTR(true);
    link_.SetRTS(false);
}

void LinkSupervisor::AfterClose() {
    lamp_.ShowLinkState(false);
}

} // namespace tolvik
