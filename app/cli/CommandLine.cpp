// SPDX-License-Identifier: MIT
#include "app/cli/CommandLine.h"

#include "app/bus/BusNames.h"
#include "app/bus/SessionBus.h"
#include "app/cli/RelayArgument.h"
#include "app/cli/RunningPanels.h"
#include "app/cli/StatusReport.h"
#include "settings/SettingsFilePath.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusMessage>
#include <cstdio>

namespace tolvik {

namespace {

enum ExitStatus { Done = 0, Refused = 1, UsageError = 2, NoPanel = 3 };

void Print(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int Fail(ExitStatus status, const QString& why) {
    Print(stderr, (QStringLiteral("tolvik: ") + why + QLatin1Char('\n')).toLocal8Bit());
    return status;
}

int Usage(const QString& why) {
    return Fail(UsageError, why + QStringLiteral(" (see tolvik --help)"));
}

const QString On = QStringLiteral("on");
const QString Off = QStringLiteral("off");
const QString Toggle = QStringLiteral("toggle");
const QString Status = QStringLiteral("status");

// The method's error, as the command says it.
int PanelRefused(const QDBusMessage& reply, const QString& service, int relay) {
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        return Fail(NoPanel, QStringLiteral("the panel %1 no longer answers").arg(service));
    if (name == QLatin1String(bus::StoreFailed))
        return Fail(Refused, QStringLiteral("relay %1 switched, but its state was not stored: %2")
                                 .arg(relay)
                                 .arg(reply.errorMessage()));
    return Fail(Refused, reply.errorMessage());
}

} // namespace

int RunCommandLine(int argc, char* argv[]) {
    SessionBus::QuietQtDiagnostics();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVIK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Without arguments, starts the panel. With a command, switches or reads the relays of\n"
        "a running panel over the session bus: the panel beside this program, else the only\n"
        "one running, or the one on --port.\n\n"
        "  on N        switch relay N on\n"
        "  off N       switch relay N off\n"
        "  toggle N    switch relay N over\n"
        "  status      show the link and every relay\n\n"
        "N is a relay number, 1 to 8, or a relay's name from [Names] (any case).\n"
        "Exit status: 0 done, 1 the panel refused or failed, 2 usage error,\n"
        "3 no matching panel or no session bus."));
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("on, off, toggle or status"),
                                 QStringLiteral("<command> [N]"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Talk to the panel on port <NAME>."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("status: print one JSON object."));
    parser.addOption(port);
    parser.addOption(json);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    if (!parser.parse(QCoreApplication::arguments()))
        return Usage(parser.errorText());
    if (parser.isSet(help)) {
        Print(stdout, parser.helpText().toLocal8Bit());
        return Done;
    }
    if (parser.isSet(version)) {
        Print(stdout, QStringLiteral("tolvik %1\n").arg(TOLVIK_VERSION).toLocal8Bit());
        return Done;
    }

    const QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty())
        return Usage(QStringLiteral("no command given"));
    const QString& command = arguments.front();
    const bool switching = command == On || command == Off || command == Toggle;
    if (!switching && command != Status)
        return Usage(QStringLiteral("unknown command \"%1\"").arg(command));
    if (switching && arguments.size() != 2)
        return Usage(QStringLiteral("%1 takes one relay: a number 1 to 8 or a name").arg(command));
    if (!switching && arguments.size() != 1)
        return Usage(QStringLiteral("status takes no relay"));
    if (switching && parser.isSet(json))
        return Usage(QStringLiteral("--json goes with status only"));
    // A number is checked before anything is asked of the bus; a name needs the panel's names.
    if (switching && RelayArgument::IsNumber(arguments[1])) {
        const RelayArgument relay = RelayArgument::Find(arguments[1], {});
        if (relay.relay == 0)
            return Usage(relay.error);
    }

    if (SessionBus::Address().isEmpty())
        return Fail(NoPanel, QStringLiteral("no session bus: DBUS_SESSION_BUS_ADDRESS is not set"));
    const SessionBus session(QStringLiteral("tolvik-command"));
    const QDBusConnection& bus = session.Connection();
    if (!bus.isConnected())
        return Fail(NoPanel, QStringLiteral("no session bus at %1: %2")
                                 .arg(SessionBus::Address(), bus.lastError().message()));

    const QList<RunningPanel> panels = FindRunningPanels(bus);
    QString why;
    const RunningPanel* panel = ChoosePanel(
        panels, QString::fromStdString(SettingsFilePath().string()), parser.value(port), why);
    if (!panel)
        return Fail(NoPanel, why);

    if (!switching) {
        Print(stdout, parser.isSet(json) ? StatusReport::Json(*panel) : StatusReport::Text(*panel));
        return Done;
    }
    const RelayArgument relay = RelayArgument::Find(arguments[1], panel->names);
    if (relay.relay == 0)
        return Usage(relay.error);
    const QString method = command == On    ? QStringLiteral("On")
                           : command == Off ? QStringLiteral("Off")
                                            : QStringLiteral("Toggle");
    QDBusMessage call =
        QDBusMessage::createMethodCall(panel->service, QString::fromLatin1(bus::ObjectPath),
                                       QString::fromLatin1(bus::Interface), method);
    call << static_cast<uint>(relay.relay);
    const QDBusMessage reply = bus.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return PanelRefused(reply, panel->service, relay.relay);
    return Done;
}

} // namespace tolvik
