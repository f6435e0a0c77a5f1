// SPDX-License-Identifier: MIT
#include "link/LinkSupervisor.h"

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
    try {
        link_.SetConnected(true);
        sleep_(SettleTime);
    } catch (...) {
        // The port may simply be absent: the next tick tries again.
    }
    if (link_.Connected())
        bank_.Replay();
    bank_.ShowRelays();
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
