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

void RealSleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

} // namespace

LinkSupervisor::LinkSupervisor(SerialLink& link, RelayBank& bank, LinkLamp& lamp, SleepFn sleep)
    : link_(link), bank_(bank), lamp_(lamp), sleep_(sleep ? std::move(sleep) : RealSleep) {}

void LinkSupervisor::Tick() {
    if (link_.Connected()) {
        // An open link needs nothing, unless its device is gone; then the next tick reopens.
        link_.CloseIfDeviceGone();
        return;
    }
    std::string failure;
    try {
        link_.SetConnected(true);
        sleep_(SettleTime);
    } catch (const std::exception& raised) {
        // The port may simply be absent: the next tick tries again.
        failure = raised.what();
    } catch (...) {
        failure = "unknown failure";
    }
    if (!failure.empty() || link_.Connected())
        NoteOpening(failure);
    if (link_.Connected())
        bank_.Replay();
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
    if (failure == openingFailure_)
        return;
    openingFailure_ = failure;
    if (failure.empty())
        Log(LogLayer::Link, LogLevel::Info,
            "link open on " + DevicePath(link_.Port()) + "; replaying the relay states");
    else
        Log(LogLayer::Link, LogLevel::Info, failure + "; trying again every second");
}

void LinkSupervisor::AfterOpen() {
    link_.SetDTR(true);
    link_.SetRTS(false);
    lamp_.PaintLinkLamp(TColor::clLime);
}

void LinkSupervisor::AfterClose() {
    lamp_.PaintLinkLamp(TColor::clRed);
}

} // namespace tolvik
