#pragma once

#include <QDBusConnection>
#include <QString>

namespace tolvik {

// The user's session bus, named by DBUS_SESSION_BUS_ADDRESS; empty when it is not set.
QString SessionBusAddress();

// A connection of our own to the session bus under `connectionName`; not connected when there
// is no address or the bus refuses. Never starts a bus of its own (no autolaunch).
QDBusConnection ConnectSessionBus(const QString& connectionName);

} // namespace tolvik
