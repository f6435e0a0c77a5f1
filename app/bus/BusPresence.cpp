// SPDX-License-Identifier: MIT
#include "app/bus/BusPresence.h"

#include "app/report/FailureReport.h"
#include "relays/RelayCommand.h"

#include <QtGlobal>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tolvik {

namespace {

// How often a panel off the bus looks whether the bus is back.
constexpr std::chrono::seconds WatchInterval{1};
// How long the end waits for the calls whose commands went out to hear how they ended: as long
// as a close waits for the relay states on their way to the settings file.
constexpr std::chrono::seconds EndWait{5};

const QString ConnectionName = QStringLiteral("tolvik-panel");

bool IsReady(const std::future<BusProbe>& probe) {
    return probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

QString BusPresence::CheckBeforeStart() {
    QString address = SessionBus::Address();
    if (address.isEmpty())
        return address;
    const BusProbe probe = BusProbe::Check(address.toStdString());
    if (!probe.answers) {
        qWarning("running without the session bus at %s: %s; the panel joins it once it answers",
                 qUtf8Printable(address), probe.why.c_str());
        // Empty rather than unset: unset, Qt would look for the bus in its usual place,
        // which is likely this very bus.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    }
    return address;
}

BusPresence::BusPresence(Panel& panel, const std::filesystem::path& settingsFile,
                         const QString& address, std::function<void()> raise)
    : panel_(panel), settingsFile_(settingsFile), address_(address), raise_(std::move(raise)) {
    if (address_.isEmpty())
        return;
    watch_.setInterval(WatchInterval);
    ConnectReported(&watch_, &QTimer::timeout, this, [this] { Watch(); });
    watch_.start();
    // The bus answered a moment ago (CheckBeforeStart), or it did not: then it is asked
    // again off this thread before anything joins it.
    if (SessionBus::Address() == address_)
        QTimer::singleShot(0, this, [this] { RunReported([this] { Join(); }); });
}

BusPresence::~BusPresence() {
    if (bus_)
        bus_->End(EndWait);
    Leave();
}

void BusPresence::Watch() {
    if (session_) {
        if (session_->IsConnected())
            return;
        qWarning("the session bus at %s went away; the panel joins it again once it answers",
                 qUtf8Printable(address_));
        Leave();
    }
    if (!probe_) {
        // Asked on a thread of its own, which may outlive us: its answer is never waited for.
        std::packaged_task<BusProbe()> ask(
            [address = address_.toStdString()] { return BusProbe::Check(address); });
        probe_ = ask.get_future();
        std::thread(std::move(ask)).detach();
        return;
    }
    if (!IsReady(*probe_))
        return;
    const BusProbe probe = probe_->get();
    probe_.reset();
    if (probe.answers)
        Join();
}

void BusPresence::Join() {
    session_ = std::make_unique<SessionBus>(ConnectionName, address_);
    auto published = std::make_unique<PanelBus>(panel_, settingsFile_, raise_);
    if (published->Publish(session_->Connection()))
        bus_ = std::move(published);
    else
        session_.reset();
}

void BusPresence::Leave() {
    bus_.reset();
    session_.reset();
}

} // namespace tolvik
