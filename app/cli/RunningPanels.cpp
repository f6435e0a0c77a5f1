// SPDX-License-Identifier: MIT
#include "app/cli/RunningPanels.h"

#include "app/bus/BusNames.h"
#include "link/DevicePath.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

namespace tolvik {

namespace {

bool SamePort(const QString& a, const QString& b) {
    return a == b || DevicePath(a.toStdString()) == DevicePath(b.toStdString());
}

} // namespace

bool ReadPanel(const QDBusConnection& bus, RunningPanel& panel) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        panel.service, QString::fromLatin1(bus::ObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << QString::fromLatin1(bus::Interface);
    const QDBusReply<QVariantMap> reply = bus.call(call);
    if (!reply.isValid())
        return false;
    const QVariantMap properties = reply.value();
    panel.relays = static_cast<uchar>(properties.value(QStringLiteral("Relays")).toUInt());
    panel.linkOpen = properties.value(QStringLiteral("LinkOpen")).toBool();
    panel.port = properties.value(QStringLiteral("Port")).toString();
    panel.settingsFile = properties.value(QStringLiteral("SettingsFile")).toString();
    panel.names = properties.value(QStringLiteral("RelayNames")).toStringList();
    return true;
}

QList<RunningPanel> FindRunningPanels(const QDBusConnection& bus) {
    QList<RunningPanel> panels;
    const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
    if (!names.isValid())
        return panels;
    for (const QString& name : names.value()) {
        if (!name.startsWith(QLatin1String(bus::ServicePrefix)))
            continue;
        RunningPanel panel;
        panel.service = name;
        if (ReadPanel(bus, panel))
            panels.append(panel);
    }
    return panels;
}

const RunningPanel* ChoosePanel(const QList<RunningPanel>& panels, const QString& ownSettingsFile,
                                const QString& port, QString& why) {
    const RunningPanel* own = nullptr;
    QList<const RunningPanel*> fitting;
    for (const RunningPanel& panel : panels) {
        if (!port.isEmpty() && !SamePort(panel.port, port))
            continue;
        fitting.append(&panel);
        if (panel.settingsFile == ownSettingsFile)
            own = &panel;
    }
    if (own)
        return own;
    if (fitting.size() == 1)
        return fitting.front();
    if (!port.isEmpty())
        why = fitting.isEmpty()
                  ? QStringLiteral("no panel runs on port %1").arg(port)
                  : QStringLiteral("%1 panels run on port %2").arg(fitting.size()).arg(port);
    else if (fitting.isEmpty())
        why = QStringLiteral("no panel is running");
    else
        why = QStringLiteral("no panel runs on %1, and %2 others do: choose one with --port")
                  .arg(ownSettingsFile)
                  .arg(fitting.size());
    return nullptr;
}

} // namespace tolvik
