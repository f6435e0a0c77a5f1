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

#include <QVariantMap>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tolvik {

namespace {

// Finds the panels on the session bus and picks the one a command is for. FindRunningPanels lists
// the bus names, sends two questions for each name that carries a pid, and has Vouched turn each
// pair of answers into a RunningPanel or drop the name. ChoosePanel then narrows the list by board
// and port and returns a pointer into it, so the caller must keep that list alive and unchanged
// while using the result.
constexpr const char* Daemon = "org.freedesktop.DBus";
constexpr const char* DaemonPath = "/org/freedesktop/DBus";

// The bus daemon's service and interface share one name, hence Daemon twice.
CommandBus::Call DaemonCall(const char* method, std::vector<CommandBus::Argument> arguments = {}) {
    return {Daemon, DaemonPath, Daemon, method, std::move(arguments)};
}

// GetAll brings the interface's properties in one answer, so a panel is asked, and waited for,
// only once.
CommandBus::Call PropertiesCall(const QString& service) {
    return {service.toStdString(),
            bus::ObjectPath,
            "org.freedesktop.DBus.Properties",
            "GetAll",
            {std::string(bus::Interface)}};
}

// A property missing from the answer becomes an empty string or list, zero or false. The casts
// keep the low eight bits, one for each relay.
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
    panel.mqtt = properties.value(QStringLiteral("Mqtt")).toMap();
}

// The port a silent panel's settings file names, as the panel read it at start.
QString StoredPort(const std::filesystem::path& settingsFile) {
    // An unreadable settings file must not end the search for the other panels, so the exception
    // becomes text to show in place of the port.
    try {
        return QString::fromStdString(
            IniFile(settingsFile)
                .ReadString(keys::Com.section, keys::Com.name, keys::Com.fallback));
    } catch (const std::exception&) {
        return QStringLiteral("an unknown port");
    }
}

// One candidate name with the two answers about it: owner comes from the bus daemon, properties
// from the panel itself. Both stay empty until the whole batch has returned.
struct Asked {
    QString service;
    uint pid = 0;
    CommandBus::Reply owner;
    CommandBus::Reply properties;
};

// A panel whose settings file is not beside its program (the user's own folder, for a program
// under /usr) is vouched for by the lock it holds on that file, which only this user can take.
bool HoldsLockOf(const QString& settingsFile, uint pid) {
    const std::optional<PanelLock::Holder> holder = PanelLock::HolderOf(settingsFile.toStdString());
    // The sign is tested before the cast, which would turn a negative pid into a large unsigned
    // one.
    return holder && holder->pid > 0 && static_cast<uint>(holder->pid) == pid;
}

// The order matters: the bus must confirm the pid and the process must run a tolvik before
// anything the panel says about itself is read.
std::optional<RunningPanel> Vouched(const Asked& asked) {
    const CommandBus::Reply& owner = asked.owner;
    // The pid from a name is never 0, so a reply that does not convert to a number, which toUInt
    // gives as 0, fails the comparison too.
    if (owner.IsError() || owner.values.isEmpty() || owner.values.front().toUInt() != asked.pid)
        return std::nullopt;
    const std::optional<std::filesystem::path> program = PanelIdentity::TolvikProgramOf(asked.pid);
    if (!program)
        return std::nullopt;
    const QString settingsFile =
        QString::fromStdString(PanelIdentity::SettingsFileOf(*program).string());

    RunningPanel panel;
    panel.service = asked.service;
    panel.pid = asked.pid;
    const CommandBus::Reply& properties = asked.properties;
    if (!properties.IsError() && !properties.values.isEmpty()) {
        TakeProperties(properties.values.front().toMap(), panel);
        // A claimed file that is not beside the program, such as one under /home/ann/.config,
        // passes only if this same pid holds its lock.
        if (panel.settingsFile != settingsFile && !HoldsLockOf(panel.settingsFile, asked.pid))
            return std::nullopt;
        return panel;
    }
    // Only silence lets a panel be listed without its properties; another error, or an empty
    // reply, drops the name.
    if (!properties.NotAnswered())
        return std::nullopt;
    // The board stays empty as well, so a choice by --board passes a silent panel over.
    panel.answering = false;
    panel.settingsFile = settingsFile;
    panel.port = StoredPort(PanelIdentity::SettingsFileOf(*program));
    return panel;
}

} // namespace

QList<RunningPanel> FindRunningPanels(CommandBus& bus, std::chrono::milliseconds limit) {
    // The bus itself answered a moment ago, when it let us in; it gets as long here.
    const CommandBus::Reply names =
        bus.Ask(DaemonCall("ListNames"), std::max(limit, BusProbe::Limit));
    if (names.IsError() || names.values.isEmpty())
        return {};
    // Every question goes out before any answer is awaited.
    QList<Asked> asked;
    std::vector<CommandBus::Call> questions;
    for (const QString& name : names.values.front().toStringList()) {
        const std::optional<uint> pid = PanelIdentity::PidInName(name);
        if (!pid)
            continue;
        asked.append({name, *pid, {}, {}});
        // The owner question goes first and the properties question second, so the answers for
        // entry 2 are at 4 and 5. The loop below depends on this order, and on skipped names
        // adding to neither list.
        questions.push_back(DaemonCall("GetConnectionUnixProcessID", {name.toStdString()}));
        questions.push_back(PropertiesCall(name));
    }
    const std::vector<CommandBus::Reply> answers = bus.AskAll(questions, limit);
    QList<RunningPanel> panels;
    for (qsizetype index = 0; index < asked.size(); ++index) {
        Asked& one = asked[index];
        one.owner = answers[static_cast<std::size_t>(2 * index)];
        one.properties = answers[static_cast<std::size_t>(2 * index + 1)];
        if (const std::optional<RunningPanel> panel = Vouched(one))
            panels.append(*panel);
    }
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
        // Several panels of one board are named once.
        if (!boards.contains(board))
            boards.append(board);
    }
    // In one order whatever the bus's: the board without a name first, then by name.
    std::sort(boards.begin(), boards.end(), [](const QString& a, const QString& b) {
        // std::sort needs a strict order, so the unnamed board must not come before itself: with
        // both sides unnamed this gives false.
        const QString unnamed = QStringLiteral("the board without a name");
        return a == unnamed ? b != unnamed : b != unnamed && a < b;
    });
    // An empty list gives an empty string and a single board just its name; takeLast below needs a
    // list that is not empty. Three boards read "bench1, bench2 and bench3".
    if (boards.size() <= 1)
        return boards.join(QString());
    const QString last = boards.takeLast();
    return boards.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

const RunningPanel* ChoosePanel(const QList<RunningPanel>& panels, const PanelChoice& choice,
                                QString& why) {
    const RunningPanel* own = nullptr;
    QList<RunningPanel> fitting;
    // fitting holds copies, to pass to BoardsOf as a list. The result has to come from fittingAt,
    // which points into `panels`, because a pointer into the local copies would dangle after the
    // return.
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
    // The own settings file decides before the number of fits does, so with three panels running a
    // plain command still reaches its own.
    if (own)
        return own;
    // A lone fit is taken even when it uses another settings file.
    if (fittingAt.size() == 1)
        return fittingAt.front();

    const QString board = SafeText(choice.board);
    const QString port = SafeText(choice.port);
    // From here on either none or several fit, and `why` is filled in. When several fit, the port
    // is tested before the board, so a command that gave both gets the message about the port.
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
        // --board is suggested only if at least one of the panels has a board name; without any,
        // the port is what tells them apart.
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
