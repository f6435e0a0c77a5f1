// SPDX-License-Identifier: MIT
#include "app/cli/RunningPanels.h"

#include "app/cli/PanelIdentity.h"
#include "app/cli/SameDevice.h"
#include "app/process/PanelLock.h"
#include "app/session/BusNames.h"
#include "app/session/BusProbe.h"
#include "app/text/SafeText.h"
#include "settings/SettingsKeys.h"
#include "settings/ini/IniFile.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <algorithm>
#include <exception>
#include <optional>

namespace tolvik {

namespace {

const QString Daemon = QStringLiteral("org.freedesktop.DBus");
const QString DaemonPath = QStringLiteral("/org/freedesktop/DBus");

QDBusPendingCall AskDaemon(const QDBusConnection& bus, const QString& method,
                           const QVariantList& arguments, std::chrono::milliseconds limit) {
    QDBusMessage call = QDBusMessage::createMethodCall(Daemon, DaemonPath, Daemon, method);
    call.setArguments(arguments);
    return bus.asyncCall(call, static_cast<int>(limit.count()));
}

QDBusPendingCall AskProperties(const QDBusConnection& bus, const QString& service,
                               std::chrono::milliseconds limit) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QString::fromLatin1(bus::ObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << QString::fromLatin1(bus::Interface);
    return bus.asyncCall(call, static_cast<int>(limit.count()));
}

void TakeProperties(const QVariantMap& properties, RunningPanel& panel) {
    panel.relays = static_cast<uchar>(properties.value(QStringLiteral("Relays")).toUInt());
    panel.inverted = static_cast<uchar>(properties.value(QStringLiteral("Inverted")).toUInt());
    panel.linkOpen = properties.value(QStringLiteral("LinkOpen")).toBool();
    panel.linkReason = properties.value(QStringLiteral("LinkReason")).toString();
    panel.port = properties.value(QStringLiteral("Port")).toString();
    panel.board = properties.value(QStringLiteral("Board")).toString();
    panel.settingsFile = properties.value(QStringLiteral("SettingsFile")).toString();
    panel.settingsFileReason = properties.value(QStringLiteral("SettingsFileReason")).toString();
    panel.standingFailure = properties.value(QStringLiteral("StandingFailure")).toString();
    panel.names = properties.value(QStringLiteral("RelayNames")).toStringList();
    // A nested a{sv} arrives still marshalled.
    const QVariant mqtt = properties.value(QStringLiteral("Mqtt"));
    panel.mqtt = mqtt.canConvert<QDBusArgument>()
                     ? qdbus_cast<QVariantMap>(mqtt.value<QDBusArgument>())
                     : mqtt.toMap();
}

// The port a silent panel's settings file names, as the panel read it at start.
QString StoredPort(const std::filesystem::path& settingsFile) {
    try {
        return QString::fromStdString(
            IniFile(settingsFile)
                .ReadString(keys::Com.section, keys::Com.name, keys::Com.fallback));
    } catch (const std::exception&) {
        return QStringLiteral("an unknown port");
    }
}

struct Asked {
    QString service;
    uint pid = 0;
    QDBusPendingCall owner;
    QDBusPendingCall properties;
};

bool Timeout(const QDBusError& error) {
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
           error.type() == QDBusError::TimedOut;
}

// A panel whose settings file is not beside its program (the user's own folder, for a program
// under /usr) is vouched for by the lock it holds on that file, which only this user can take.
bool HoldsLockOf(const QString& settingsFile, uint pid) {
    const std::optional<PanelLock::Holder> holder = PanelLock::HolderOf(settingsFile.toStdString());
    return holder && holder->pid > 0 && static_cast<uint>(holder->pid) == pid;
}

std::optional<RunningPanel> Vouched(Asked& asked) {
    asked.owner.waitForFinished();
    asked.properties.waitForFinished();
    const QDBusPendingReply<uint> owner = asked.owner;
    if (!owner.isValid() || owner.value() != asked.pid)
        return std::nullopt;
    const std::optional<std::filesystem::path> program = PanelIdentity::TolvikProgramOf(asked.pid);
    if (!program)
        return std::nullopt;
    const QString settingsFile =
        QString::fromStdString(PanelIdentity::SettingsFileOf(*program).string());

    RunningPanel panel;
    panel.service = asked.service;
    panel.pid = asked.pid;
    const QDBusPendingReply<QVariantMap> properties = asked.properties;
    if (properties.isValid()) {
        TakeProperties(properties.value(), panel);
        if (panel.settingsFile != settingsFile && !HoldsLockOf(panel.settingsFile, asked.pid))
            return std::nullopt;
        return panel;
    }
    if (!Timeout(properties.error()))
        return std::nullopt;
    panel.answering = false;
    panel.settingsFile = settingsFile;
    panel.port = StoredPort(PanelIdentity::SettingsFileOf(*program));
    return panel;
}

} // namespace

QList<RunningPanel> FindRunningPanels(const QDBusConnection& bus, std::chrono::milliseconds limit) {
    // The bus itself answered a moment ago (BusProbe); it gets as long here.
    QDBusPendingCall listing =
        AskDaemon(bus, QStringLiteral("ListNames"), {}, std::max(limit, BusProbe::Limit));
    listing.waitForFinished();
    const QDBusPendingReply<QStringList> names = listing;
    if (!names.isValid())
        return {};
    // Every question goes out before any answer is awaited.
    QList<Asked> asked;
    for (const QString& name : names.value()) {
        const std::optional<uint> pid = PanelIdentity::PidInName(name);
        if (!pid)
            continue;
        asked.append({name, *pid,
                      AskDaemon(bus, QStringLiteral("GetConnectionUnixProcessID"), {name}, limit),
                      AskProperties(bus, name, limit)});
    }
    QList<RunningPanel> panels;
    for (Asked& one : asked)
        if (const std::optional<RunningPanel> panel = Vouched(one))
            panels.append(*panel);
    return panels;
}

QString Described(const RunningPanel& panel) {
    return QStringLiteral("panel pid %1 on %2").arg(panel.pid).arg(SafeText(panel.port));
}

QString BoardsOf(const QList<RunningPanel>& panels) {
    QStringList boards;
    for (const RunningPanel& panel : panels) {
        const QString board = panel.board.isEmpty() ? QStringLiteral("the board without a name")
                                                    : SafeText(panel.board);
        if (!boards.contains(board))
            boards.append(board);
    }
    // In one order whatever the bus's: the board without a name first, then by name.
    std::sort(boards.begin(), boards.end(), [](const QString& a, const QString& b) {
        const QString unnamed = QStringLiteral("the board without a name");
        return a == unnamed ? b != unnamed : b != unnamed && a < b;
    });
    if (boards.size() <= 1)
        return boards.join(QString());
    const QString last = boards.takeLast();
    return boards.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

const RunningPanel* ChoosePanel(const QList<RunningPanel>& panels, const PanelChoice& choice,
                                QString& why) {
    const RunningPanel* own = nullptr;
    QList<RunningPanel> fitting;
    QList<const RunningPanel*> fittingAt;
    for (const RunningPanel& panel : panels) {
        if (!choice.board.isEmpty() && panel.board != choice.board)
            continue;
        if (!choice.port.isEmpty() &&
            !SameDevice(panel.port.toStdString(), choice.port.toStdString()))
            continue;
        fitting.append(panel);
        fittingAt.append(&panel);
        if (panel.settingsFile == choice.ownSettingsFile)
            own = &panel;
    }
    if (own)
        return own;
    if (fittingAt.size() == 1)
        return fittingAt.front();

    const QString board = SafeText(choice.board);
    const QString port = SafeText(choice.port);
    if (fittingAt.isEmpty()) {
        if (!choice.board.isEmpty() && !choice.port.isEmpty())
            why = QStringLiteral("no panel of board %1 runs on port %2").arg(board, port);
        else if (!choice.board.isEmpty())
            why = QStringLiteral("no panel runs for board %1: start it with tolvik serve --board "
                                 "%1, systemctl --user start tolvik@%1 or tolvik --board %1")
                      .arg(board);
        else if (!choice.port.isEmpty())
            why = QStringLiteral("no panel runs on port %1").arg(port);
        else
            why = QStringLiteral("no panel is running");
    } else if (!choice.port.isEmpty()) {
        why = QStringLiteral("%1 panels run on port %2").arg(fittingAt.size()).arg(port);
    } else if (!choice.board.isEmpty()) {
        why = QStringLiteral("%1 panels run for board %2 (programs in different folders): choose "
                             "one with --port PORT")
                  .arg(fittingAt.size())
                  .arg(board);
    } else {
        const bool named =
            std::any_of(fitting.begin(), fitting.end(),
                        [](const RunningPanel& panel) { return !panel.board.isEmpty(); });
        why = QStringLiteral("no panel runs on %1, and %2 others do")
                  .arg(SafeText(choice.ownSettingsFile))
                  .arg(fittingAt.size());
        why += named ? QStringLiteral(", for %1: choose one with --board NAME or --port PORT "
                                      "(tolvik list shows them)")
                           .arg(BoardsOf(fitting))
                     : QStringLiteral(": choose one with --port");
    }
    return nullptr;
}

} // namespace tolvik
