// SPDX-License-Identifier: MIT
#include "app/session/SessionBus.h"

namespace tolvik {

namespace {

// Opens a named connection to a bus, holds it for the object's lifetime and drops it at the end.
// The constructor without an address reads it from the environment and delegates to the other.
QDBusConnection Connect(const QString& connectionName, const QString& address) {
    if (address.isEmpty())
        return QDBusConnection(connectionName); // an unknown name: never connected
    return QDBusConnection::connectToBus(address, connectionName);
}

} // namespace

SessionBus::SessionBus(const QString& connectionName)
    : SessionBus(connectionName, SessionBus::Address()) {}

SessionBus::SessionBus(const QString& connectionName, const QString& address)
    : connection_(Connect(connectionName, address)) {}

SessionBus::~SessionBus() {
    // Qt keeps the connection under its name, so letting go of the handle alone would not drop it.
    QDBusConnection::disconnectFromBus(connection_.name());
}

void SessionBus::QuietQtDiagnostics() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

QString SessionBus::Address() {
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace tolvik
