// SPDX-License-Identifier: MIT
#include "app/cli/CommandLine.h"

#include "PanelProxy.h"
#include "app/bus/BusNames.h"
#include "app/bus/BusProbe.h"
#include "app/bus/SessionBus.h"
#include "app/cli/RelayArgument.h"
#include "app/cli/RunningPanels.h"
#include "app/cli/StatusReport.h"
#include "settings/SettingsFilePath.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusPendingReply>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvik {

namespace {

enum ExitStatus { Done = 0, Refused = 1, UsageError = 2, NoPanel = 3 };

// A standard stream the caller closed stays taken, by a read-only /dev/null, so that nothing
// we open later (the bus's socket, Qt's event descriptors) gets its number and our answer;
// writing to it then fails as it would have.
void HoldClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int held = ::open("/dev/null", O_RDONLY); // takes the lowest free number
            if (held != fd && held >= 0)
                ::close(held);
        }
}

// A command given once its limit passes is not waited for any longer.
constexpr int CommandAnswerMs = 2000;

// False, with errno telling why, when not all of it went out.
bool Print(std::FILE* stream, const QByteArray& bytes) {
    errno = 0;
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, size, stream) == size;
    return std::fflush(stream) == 0 && written && !std::ferror(stream);
}

int Fail(ExitStatus status, const QString& why) {
    Print(stderr, (QStringLiteral("tolvik: ") + why + QLatin1Char('\n')).toLocal8Bit());
    return status;
}

// The answer goes to stdout; a script that gets none must not be told all went well.
int Answer(const QByteArray& bytes) {
    if (Print(stdout, bytes))
        return 0;
    const int error = errno;
    return Fail(Refused, QStringLiteral("could not write the answer to stdout: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO))));
}

int Usage(const QString& why) {
    return Fail(UsageError, why + QStringLiteral(" (see tolvik --help)"));
}

const QString On = QStringLiteral("on");
const QString Off = QStringLiteral("off");
const QString Toggle = QStringLiteral("toggle");
const QString Status = QStringLiteral("status");

int NotAnswering(const RunningPanel& panel) {
    return Fail(Refused, Described(panel) + QStringLiteral(" does not answer"));
}

// The method's error, as the command says it.
int PanelRefused(const QDBusError& error, const RunningPanel& panel, int relay) {
    const QString name = error.name();
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout)
        return NotAnswering(panel);
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
        return Fail(NoPanel, QStringLiteral("the panel %1 no longer answers").arg(panel.service));
    if (name == QLatin1String(bus::StoreFailed))
        return Fail(Refused, QStringLiteral("relay %1 switched, but its state was not stored: %2")
                                 .arg(relay)
                                 .arg(error.message()));
    return Fail(Refused, error.message());
}

// Silent panels other than the one a command is for, so that a script's user learns of them.
void WarnOfSilentPanels(const QList<RunningPanel>& panels, const RunningPanel* chosen) {
    for (const RunningPanel& panel : panels)
        if (&panel != chosen && !panel.answering)
            Print(stderr, (QStringLiteral("tolvik: ") + Described(panel) +
                           QStringLiteral(" does not answer\n"))
                              .toLocal8Bit());
}

} // namespace

int RunCommandLine(int argc, char* argv[]) {
    HoldClosedStandardStreams();
    SessionBus::QuietQtDiagnostics();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVIK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Without arguments, starts the panel. With a command, switches or reads the relays of\n"
        "a running panel over the session bus: the panel beside this program, else the only\n"
        "one running, or the one on --port.\n\n"
        "  serve       run the panel without a window, as a service; SIGTERM ends it\n"
        "  on N        switch relay N on\n"
        "  off N       switch relay N off\n"
        "  toggle N    switch relay N over\n"
        "  status      show the link and every relay\n\n"
        "N is a relay number, 1 to 8, or a relay's name from [Names] (any case).\n"
        "Numbers win: a name of digits only (\"7\") is taken as the relay number, and\n"
        "a name that several relays share reaches none of them; use their numbers.\n"
        "status marks such names. A panel that does not answer within 2 s is\n"
        "given up on.\n"
        "Exit status: 0 done, 1 the panel refused, failed or did not answer, or the\n"
        "answer could not be written, 2 usage error,\n"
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
    // Our own, since Qt's adds --help-all, which would show options this program lacks.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();

    if (!parser.parse(QCoreApplication::arguments()))
        return Usage(parser.errorText());
    if (parser.isSet(help))
        return Answer(parser.helpText().toLocal8Bit());
    if (parser.isSet(version))
        return Answer(QStringLiteral("tolvik %1\n").arg(TOLVIK_VERSION).toLocal8Bit());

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
    // Qt's own connection would wait without limit on a bus that never answers.
    const BusProbe probe = BusProbe::Check(SessionBus::Address().toStdString());
    if (!probe.answers)
        return Fail(NoPanel, QStringLiteral("no session bus at %1: %2")
                                 .arg(SessionBus::Address(), QString::fromStdString(probe.why)));
    const SessionBus session(QStringLiteral("tolvik-command"));
    const QDBusConnection& bus = session.Connection();
    if (!bus.isConnected())
        return Fail(NoPanel, QStringLiteral("no session bus at %1: %2")
                                 .arg(SessionBus::Address(), bus.lastError().message()));

    const QList<RunningPanel> panels = FindRunningPanels(bus);
    QString why;
    const RunningPanel* panel = ChoosePanel(
        panels, QString::fromStdString(SettingsFilePath().string()), parser.value(port), why);
    WarnOfSilentPanels(panels, panel);
    if (!panel)
        return Fail(NoPanel, why);
    if (!panel->answering)
        return NotAnswering(*panel);

    if (!switching)
        return Answer(parser.isSet(json) ? StatusReport::Json(*panel) : StatusReport::Text(*panel));
    const RelayArgument relay = RelayArgument::Find(arguments[1], panel->names);
    if (relay.relay == 0)
        return Usage(relay.error);
    PanelProxy proxy(panel->service, QString::fromLatin1(bus::ObjectPath), bus);
    proxy.setTimeout(CommandAnswerMs);
    const auto number = static_cast<uint>(relay.relay);
    QDBusPendingReply<> reply = command == On    ? proxy.On(number)
                                : command == Off ? proxy.Off(number)
                                                 : proxy.Toggle(number);
    reply.waitForFinished();
    if (reply.isError())
        return PanelRefused(reply.error(), *panel, relay.relay);
    return Done;
}

} // namespace tolvik
