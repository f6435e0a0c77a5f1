// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>

namespace tolvik {

// A panel on the session bus, as its properties describe it.
struct RunningPanel {
    QString service; // org.tolvik.Panel.instance<pid>
    uchar relays = 0;
    bool linkOpen = false;
    QString port;
    QString settingsFile;
    QStringList names;
};

// Every panel on the bus that answered, in the bus's order.
QList<RunningPanel> FindRunningPanels(const QDBusConnection& bus);
// Reads one panel's properties again; false when it no longer answers.
bool ReadPanel(const QDBusConnection& bus, RunningPanel& panel);

// The panel a command is for: the one on `port` when one is given, else the one whose settings
// file is `ownSettingsFile`, else the only one running. Nothing, with the reason in `why`,
// when none or several fit.
const RunningPanel* ChoosePanel(const QList<RunningPanel>& panels, const QString& ownSettingsFile,
                                const QString& port, QString& why);

} // namespace tolvik
