// SPDX-License-Identifier: MIT
#pragma once

#include "app/bus/PanelBus.h"
#include "app/control/Panel.h"
#include "app/session/BusProbe.h"
#include "app/session/SessionBus.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace tolvik {

// The panel on the session bus for as long as there is one. It joins only a bus that answers
// (BusProbe), so a stopped bus daemon never holds up the window or the link, and it joins
// again when the bus goes away and comes back, as the link reopens. Without an address it
// stays off the bus and says nothing.
class BusPresence : public QObject {
public:
    // Before the QApplication exists: whether the bus the environment names answers. When it
    // does not, the reason is logged and the address is hidden from the rest of the process,
    // so that Qt's accessibility bridge, which joins the same bus as the application starts,
    // does not wait on it. The address, to hand to the constructor; empty when there is none.
    static QString CheckBeforeStart();

    // After the window shows. `address` as CheckBeforeStart gave it; `raise` as PanelBus takes it.
    BusPresence(Panel& panel, const std::filesystem::path& settingsFile, const QString& address,
                std::function<void()> raise = {});
    ~BusPresence() override;
    BusPresence(const BusPresence&) = delete;
    BusPresence& operator=(const BusPresence&) = delete;

    bool Joined() const { return bus_ != nullptr; }

private:
    void Watch();
    void Join();
    void Leave();

    Panel& panel_;
    std::filesystem::path settingsFile_;
    QString address_;
    std::function<void()> raise_;
    QTimer watch_;
    std::optional<std::future<BusProbe>> probe_;
    // The bus goes before the connection it was published on.
    std::unique_ptr<SessionBus> session_;
    std::unique_ptr<PanelBus> bus_;
};

} // namespace tolvik
