// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QString>

namespace tolvik {

// A connection of our own to the user's session bus, the one DBUS_SESSION_BUS_ADDRESS names.
// Not connected when there is no address or the bus refuses; never starts a bus of its own
// (no autolaunch). Closed with this object, so that it must go before the application object:
// a message still arriving while Qt tears down would be read with its types already gone.
class SessionBus {
public:
    explicit SessionBus(const QString& connectionName);
    // The bus at `address`, whatever the environment says now.
    SessionBus(const QString& connectionName, const QString& address);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // DBUS_SESSION_BUS_ADDRESS; empty when it is not set.
    static QString Address();
    // For a short-lived command, whose stderr is part of what it answers: Qt's own
    // diagnostics are dropped. Qt's D-Bus thread may still read a late message (the bus's
    // farewell) while the process ends, and warns about it with its types already gone.
    static void QuietQtDiagnostics();

    const QDBusConnection& Connection() const { return connection_; }
    bool IsConnected() const { return connection_.isConnected(); }

private:
    QDBusConnection connection_;
};

} // namespace tolvik
