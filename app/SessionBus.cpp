/*
 * Takes the session bus address from the environment on each call and opens a separately named
 * connection to it, or hands back an unconnected one.
 */
#include "app/SessionBus.h"

namespace tolvik {

QString SessionBusAddress() {
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
}

QDBusConnection ConnectSessionBus(const QString& connectionName) {
    const QString address = SessionBusAddress();
    if (address.isEmpty())
        return QDBusConnection(connectionName); // an unknown name: never connected
    return QDBusConnection::connectToBus(address, connectionName);
}

} // namespace tolvik
