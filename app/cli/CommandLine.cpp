// SPDX-License-Identifier: MIT
#include "app/cli/CommandLine.h"

#include "app/cli/CommandBus.h"
#include "app/cli/PanelList.h"
#include "app/cli/PulseArguments.h"
#include "app/cli/RelayArgument.h"
#include "app/cli/RunningPanels.h"
#include "app/cli/StatusReport.h"
#include "app/session/BusNames.h"
#include "app/session/BusProbe.h"
#include "app/session/SessionBus.h"
#include "app/text/SafeText.h"
#include "relays/RelayCommand.h"
#include "settings/BoardName.h"
#include "settings/SettingsFilePath.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace tolvik {

namespace {

// These numbers are the program's exit status, which scripts test and the help text in
// RunCommandLine lists; a change here must be made there too.
enum ExitStatus { Done = 0, Refused = 1, UsageError = 2, NoPanel = 3 };

// A standard stream the caller closed stays taken, by a read-only /dev/null, so that nothing
// we open later (the bus's socket, Qt's event descriptors) gets its number and our answer;
// writing to it then fails as it would have.
void HoldClosedStandardStreams() {
    // Going upwards matters: with 0 and 2 closed, the first open gets 0 and, 1 being in use, the
    // next gets 2. Each descriptor is thus filled before a higher one is looked at.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // A number other than `fd` means that a lower one is still free, so this descriptor
            // would not fill the gap and is closed again.
            const int held = ::open("/dev/null", O_RDONLY); // takes the lowest free number
            if (held != fd && held >= 0)
                ::close(held);
        }
}

// A command given once its limit passes is not waited for any longer.
constexpr std::chrono::milliseconds CommandAnswerLimit{2000};

// False, with errno telling why, when not all of it went out.
bool Print(std::FILE* stream, const QByteArray& bytes) {
    // Cleared so that an error left by some earlier call is not taken for the reason why this
    // write failed.
    errno = 0;
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, size, stream) == size;
    // A buffered stream may report a full disk or a closed pipe only when flushed, so a complete
    // fwrite proves nothing yet. The flush stands first and so runs even after a short write.
    return std::fflush(stream) == 0 && written && !std::ferror(stream);
}

// Hands the status back so that a caller can report and return in one statement. Whether the line
// reached stderr is not looked at: the exit status tells of the failure even when stderr is
// closed.
int Fail(ExitStatus status, const QString& why) {
    Print(stderr, (QStringLiteral("tolvik: ") + why + QLatin1Char('\n')).toLocal8Bit());
    return status;
}

// The answer goes to stdout; a script that gets none must not be told all went well.
int Answer(const QByteArray& bytes) {
    if (Print(stdout, bytes))
        return 0;
    // Kept at once, as building the message may change errno. When it is 0 no reason was given,
    // and EIO stands in for it.
    const int error = errno;
    return Fail(Refused, QStringLiteral("could not write the answer to stdout: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO))));
}

int Usage(const QString& why) {
    return Fail(UsageError, why + QStringLiteral(" (see tolvik --help)"));
}

// Verbs are compared exactly, so "ON" is an unknown command, while All is matched in any case, as
// relay names are.
const QString On = QStringLiteral("on");
const QString Off = QStringLiteral("off");
const QString Toggle = QStringLiteral("toggle");
const QString Status = QStringLiteral("status");
const QString PulseCommand = QStringLiteral("pulse");
const QString SetCommand = QStringLiteral("set");
const QString List = QStringLiteral("list");
const QString All = QStringLiteral("all");

int NotAnswering(const RunningPanel& panel) {
    return Fail(Refused, Described(panel) + QStringLiteral(" does not answer"));
}

// The method's error, as the command says it.
int PanelRefused(const CommandBus::Reply& error, const RunningPanel& panel, int relay) {
    // The order counts: silence and a vanished panel are told first, then a switch that took place
    // but was not stored. What remains is the panel's own refusal, passed on in its words. `relay`
    // is used for the store failure only, and SetMask, which has no single relay to name, handles
    // that one itself before it passes 0.
    const QString& name = error.errorName;
    if (error.NotAnswered())
        return NotAnswering(panel);
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
        return Fail(NoPanel, QStringLiteral("the panel %1 no longer answers").arg(panel.service));
    if (name == QLatin1String(bus::StoreFailed))
        return Fail(Refused, QStringLiteral("relay %1 switched, but its state was not stored: %2")
                                 .arg(relay)
                                 .arg(error.errorMessage));
    return Fail(Refused, error.errorMessage);
}

// The panel's method `member`, called with `arguments` and given CommandAnswerLimit.
CommandBus::Reply CallPanel(CommandBus& bus, const RunningPanel& panel, const char* member,
                            std::vector<CommandBus::Argument> arguments) {
    // `bus::` still means the namespace, although a parameter is called bus: before `::` C++ looks
    // for namespaces and types only.
    return bus.Ask({panel.service.toStdString(), bus::ObjectPath, bus::Interface, member,
                    std::move(arguments)},
                   CommandAnswerLimit);
}

// Silent panels other than the one a command is for, so that a script's user learns of them.
void WarnOfSilentPanels(const QList<RunningPanel>& panels, const RunningPanel* chosen) {
    // The chosen panel is told apart by its address, so `chosen` must point into this same list.
    // When it is null, every silent panel gets a line.
    for (const RunningPanel& panel : panels)
        if (&panel != chosen && !panel.answering)
            Print(stderr, (QStringLiteral("tolvik: ") + Described(panel) +
                           QStringLiteral(" does not answer\n"))
                              .toLocal8Bit());
}

// A status that picked the board without a name while named boards run says which, and how to
// see theirs, so that nobody reads one board's relays for another's.
void NoteOtherBoards(const QList<RunningPanel>& panels, const RunningPanel* chosen) {
    // Only boards with a name are gathered. A second panel without one is not counted, since there
    // would be no name to give for --board. `chosen` must not be null here, as its board is read
    // below.
    QList<RunningPanel> others;
    for (const RunningPanel& panel : panels)
        if (&panel != chosen && !panel.board.isEmpty())
            others.append(panel);
    if (others.isEmpty())
        return;
    const QString more = others.size() == 1
                             ? QStringLiteral("1 other board runs")
                             : QStringLiteral("%1 other boards run").arg(others.size());
    Print(stderr,
          QStringLiteral("tolvik: this is %1; %2, %3: choose one with --board NAME or "
                         "--port PORT\n")
              .arg(chosen->board.isEmpty() ? QStringLiteral("the board without a name")
                                           : QStringLiteral("board ") + SafeText(chosen->board))
              .arg(more, BoardsOf(others))
              .toLocal8Bit());
}

// The relays a switching command names, in the order given: numbers, names, or all.
// Nothing, with the reason in `why`, when one cannot be found.
std::optional<QList<int>> RelaysNamed(const QStringList& texts, const QStringList& names,
                                      QString& why) {
    QList<int> relays;
    for (const QString& text : texts) {
        // Looked at before the names, so a relay that is itself called "all" cannot be reached by
        // that name.
        if (text.compare(All, Qt::CaseInsensitive) == 0) {
            for (int relay = 1; relay <= RelayCount; ++relay)
                relays.append(relay);
            continue;
        }
        const RelayArgument found = RelayArgument::Find(text, names);
        // Relay numbers start at 1, which leaves 0 free to mean that nothing was found, with the
        // reason in `error`.
        if (found.relay == 0) {
            why = found.error;
            return std::nullopt;
        }
        // Repeats are kept: "toggle 1 1" gives two calls for relay 1, and "on 3 all" names relay 3
        // twice.
        relays.append(found.relay);
    }
    return relays;
}

// A number is checked before anything is asked of the bus; a name needs the panel's names.
QString FirstBadNumber(const QStringList& texts) {
    // Returns the first number that is out of place and passes over names, which RelaysNamed or
    // Pulse looks up later against the chosen panel. An empty text means that no fault was found.
    for (const QString& text : texts)
        if (RelayArgument::IsNumber(text)) {
            const RelayArgument relay = RelayArgument::Find(text, {});
            if (relay.relay == 0)
                return relay.error;
        }
    return {};
}

// CheckUsage fills `duration` for pulse and `mask` for set; for any other verb they stay 0 and are
// not read.
struct Command {
    QString verb;
    QStringList arguments; // after the verb
    std::chrono::milliseconds duration{0};
    unsigned char mask = 0;
};

// Checks what can be checked without a panel; the usage error, or empty.
QString CheckUsage(Command& command, bool json) {
    // The unknown verb is ruled out first, so the checks after it can take the verb as one of
    // seven. Those on the count must come before the arguments are read by index further down.
    const QString& verb = command.verb;
    const qsizetype count = command.arguments.size();
    const bool switching = verb == On || verb == Off || verb == Toggle;
    if (!switching && verb != Status && verb != List && verb != PulseCommand && verb != SetCommand)
        return QStringLiteral("unknown command \"%1\"").arg(verb);
    if (json && verb != Status && verb != List)
        return QStringLiteral("--json goes with status and list only");
    if (switching && count == 0)
        return QStringLiteral("%1 takes relays: numbers %2, names, or all")
            .arg(verb, QLatin1String(RelayRange));
    if ((verb == Status || verb == List) && count != 0)
        return QStringLiteral("%1 takes no relay").arg(verb);
    if (verb == PulseCommand && count != 2)
        return QStringLiteral("pulse takes one relay and a duration, as: pulse 1 500ms");
    if (verb == SetCommand && count != 1)
        return QStringLiteral("set takes one mask, as: set 0x05");
    QString why;
    if (verb == PulseCommand) {
        // The duration is parsed before the relay is checked, so when both are wrong the message
        // is about the duration.
        const auto duration = PulseDuration(command.arguments[1], why);
        if (!duration)
            return why;
        command.duration = *duration;
        // Only the first argument is a relay; the duration must not be judged as a relay number.
        return FirstBadNumber(command.arguments.mid(0, 1));
    }
    if (verb == SetCommand) {
        const auto mask = RelayMaskArgument(command.arguments[0], why);
        if (!mask)
            return why;
        command.mask = *mask;
        return {};
    }
    // Reached by the switching verbs, and by status and list, whose empty list of arguments
    // passes.
    return FirstBadNumber(command.arguments);
}

int Switch(CommandBus& bus, const Command& command, const RunningPanel& panel) {
    QString why;
    // Every relay is found before the first call goes out, so a mistyped name at the end of the
    // line leaves the relays before it untouched.
    const auto relays = RelaysNamed(command.arguments, panel.names, why);
    if (!relays)
        return Usage(why);
    QStringList done;
    for (const int relay : *relays) {
        // CheckUsage and the dispatch in RunCommandLine let only three verbs get here, so what is
        // neither on nor off is toggle.
        const char* member = command.verb == On ? "On" : command.verb == Off ? "Off" : "Toggle";
        // One call at a time, each answered before the next is sent, which keeps the order given.
        // The cast picks the variant's 32-bit alternative, and with it the D-Bus type u that
        // Append writes.
        const CommandBus::Reply reply =
            CallPanel(bus, panel, member, {static_cast<std::uint32_t>(relay)});
        if (reply.IsError()) {
            if (!done.isEmpty())
                Print(stderr, QStringLiteral("tolvik: done before the failure: %1 %2\n")
                                  .arg(command.verb, done.join(QStringLiteral(", ")))
                                  .toLocal8Bit());
            else if (relays->size() > 1)
                Print(stderr, QStringLiteral("tolvik: nothing was switched\n").toLocal8Bit());
            return PanelRefused(reply, panel, relay);
        }
        // Noted only after the panel confirmed it. If "on 1 2 3" fails at 2, the line on stderr
        // names relay 1, and relay 3 is never asked for.
        done.append(QStringLiteral("relay %1").arg(relay));
    }
    return Done;
}

int Pulse(CommandBus& bus, const Command& command, const RunningPanel& panel) {
    // CheckUsage has checked a number already, but a name can be looked up only now, against the
    // names of the panel that was chosen.
    const RelayArgument relay = RelayArgument::Find(command.arguments[0], panel.names);
    if (relay.relay == 0)
        return Usage(relay.error);
    // The duration travels as a count of milliseconds: one of 1.5 s is sent as 1500.
    const CommandBus::Reply reply =
        CallPanel(bus, panel, "Pulse",
                  {static_cast<std::uint32_t>(relay.relay),
                   static_cast<std::uint32_t>(command.duration.count())});
    if (!reply.IsError())
        return Done;
    // The panel may turn down what passed the checks here. That is the caller's mistake, so it
    // ends with status 2 and not with the 1 that PanelRefused would give.
    if (reply.errorName == QLatin1String(bus::InvalidArgument))
        return Fail(UsageError, reply.errorMessage);
    return PanelRefused(reply, panel, relay.relay);
}

int SetMask(CommandBus& bus, const Command& command, const RunningPanel& panel) {
    // The whole mask goes out in one call, unlike Switch with its call for each relay. The 8-bit
    // type makes Append write a D-Bus byte.
    const CommandBus::Reply reply =
        CallPanel(bus, panel, "Set", {static_cast<std::uint8_t>(command.mask)});
    if (!reply.IsError())
        return Done;
    const QString& name = reply.errorName;
    // Taken before PanelRefused, whose text for this error names one relay; a mask has none, so
    // the panel's message stands alone.
    if (name == QLatin1String(bus::StoreFailed))
        return Fail(Refused, reply.errorMessage);
    if (name == QLatin1String(bus::InvalidArgument)) // a mask that breaks an interlock
        return Fail(UsageError, reply.errorMessage);
    return PanelRefused(reply, panel, 0);
}

// The program's name at index 0 stays in the list, because QCommandLineParser::parse skips the
// first entry; without it the verb would be lost.
QStringList ArgumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    return arguments;
}

} // namespace

// Runs in stages, cheapest first: the streams are secured, the line is parsed and checked, and
// only then is the bus joined, the panels found and one of them chosen. A usage error is therefore
// reported with no bus or panel at all. The streams must come before anything that opens a
// descriptor.
int RunCommandLine(int argc, char* argv[]) {
    HoldClosedStandardStreams();
    SessionBus::QuietQtDiagnostics();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Without arguments, starts the panel. With a command, switches or reads the relays of\n"
        "a running panel over the session bus: the panel beside this program, else the only\n"
        "one running, or the one of --board, or the one on --port.\n\n"
        "  serve             run the panel without a window, as a service; SIGTERM ends it\n"
        "  on N...           switch relays on, in the order given\n"
        "  off N...          switch relays off, in the order given\n"
        "  toggle N...       switch relays over, in the order given\n"
        "  pulse N DURATION  switch relay N over and, after DURATION, back\n"
        "                    (500ms, 2s, 1.5s, 1m; 10ms to 1h)\n"
        "  set MASK          bring all eight relays to MASK (5, 0x05 or $05;\n"
        "                    relay n is bit n-1), switching only those that differ\n"
        "  status            show the link (and why it is closed) and every relay\n"
        "  list              show every running panel: pid, board, port, link, settings\n\n"
        "--board NAME picks one of several boards: alone it starts that board's window,\n"
        "with serve that board's service, with a command it talks to that board's panel.\n"
        "Each board has its own settings, NAME/TOLVIK.ini in the settings folder. NAME is\n"
        "a plain word: letters, digits, - and _.\n\n"
        "N is a relay number, 1 to 8, a relay's name from [Names] (any case), or\n"
        "all (relays 1 to 8). Several relays stop at the first failure, which\n"
        "names those already switched.\n"
        "Numbers win: a name of digits only (\"7\") is taken as the relay number, and\n"
        "a name that several relays share reaches none of them; use their numbers.\n"
        "status marks such names. A panel that does not answer within 2 s is\n"
        "given up on.\n"
        "Exit status: 0 done, 1 the panel refused, failed or did not answer, or the\n"
        "answer could not be written, 2 usage error,\n"
        "3 no matching panel or no session bus."));
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("on, off, toggle, pulse, set, status or list"),
                                 QStringLiteral("<command> [arguments]"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Talk to the panel on port <NAME>."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("status, list: print JSON."));
    const QCommandLineOption board(QStringLiteral("board"),
                                   QStringLiteral("The board <NAME>: its window, its service "
                                                  "(serve) or its panel (a command)."),
                                   QStringLiteral("NAME"));
    parser.addOption(board);
    parser.addOption(port);
    parser.addOption(json);
    // Our own, since Qt's adds --help-all, which would show options this program lacks.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();

    // parse() only reports, where process() would print and exit by itself and needs an
    // application object. Errors thus go through Usage and end with this program's own status 2.
    if (!parser.parse(ArgumentsOf(argc, argv)))
        return Usage(parser.errorText());
    // Help and version are answered before a command is asked for, so both work alone. An option
    // the parser does not know has already ended the run above, even beside --help.
    if (parser.isSet(help)) {
        // Only the help needs the application object: it names the program as started.
        const QCoreApplication application(argc, argv);
        return Answer(parser.helpText().toLocal8Bit());
    }
    if (parser.isSet(version))
        return Answer(QStringLiteral("tolvik %1\n").arg(TOLVIK_VERSION).toLocal8Bit());

    const QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty())
        return Usage(QStringLiteral("no command given"));
    // front() relies on the check for an empty list just above. The last two values are
    // placeholders until CheckUsage fills them.
    Command command{arguments.front(), arguments.mid(1), {}, 0};
    if (const QString why = CheckUsage(command, parser.isSet(json)); !why.isEmpty())
        return Usage(why);
    const QString boardName = parser.value(board);
    if (parser.isSet(board)) {
        // value() gives only the last of several, so a second --board would silently win over the
        // first.
        if (parser.values(board).size() > 1)
            return Usage(QStringLiteral("--board is given twice; a command is for one board"));
        // Checked before the name becomes part of a settings path below. SafeText is applied as
        // the rejected text is echoed to the terminal.
        if (const auto why = BoardNameProblem(boardName.toStdString()))
            return Usage(QStringLiteral("\"%1\" is no board's name: %2")
                             .arg(SafeText(boardName), QString::fromStdString(*why)));
        if (command.verb == List)
            return Usage(QStringLiteral("list shows every board; it takes no --board"));
    }

    // Both ways of having no bus end with status 3, the same as finding no panel: for a script,
    // there was nothing to talk to.
    if (SessionBus::Address().isEmpty())
        return Fail(NoPanel, QStringLiteral("no session bus: DBUS_SESSION_BUS_ADDRESS is not set"));
    QString joinFailure;
    const std::unique_ptr<CommandBus> bus =
        CommandBus::Connect(SessionBus::Address().toStdString(), BusProbe::Limit, joinFailure);
    if (!bus)
        return Fail(
            NoPanel,
            QStringLiteral("no session bus at %1: %2").arg(SessionBus::Address(), joinFailure));

    const QList<RunningPanel> panels = FindRunningPanels(*bus);
    // Answered before a panel is chosen, so list also works with several panels or none, and an
    // empty list still exits with 0.
    if (command.verb == List)
        return Answer(parser.isSet(json) ? PanelList::Json(panels) : PanelList::Text(panels));
    QString why;
    const PanelChoice choice{
        QString::fromStdString(SettingsFilePath(boardName.toStdString()).string()), boardName,
        parser.value(port)};
    // The pointer leads into `panels`, which must live on, unchanged, until the command is done.
    const RunningPanel* panel = ChoosePanel(panels, choice, why);
    // Comes before the check for null, so that silent panels are named even when no panel could be
    // chosen.
    WarnOfSilentPanels(panels, panel);
    if (!panel)
        return Fail(NoPanel, why);
    if (!panel->answering)
        return NotAnswering(*panel);
    // Only when the user named neither board nor port; whoever chose one needs no hint. It goes to
    // stderr, so JSON on stdout stays whole.
    if (command.verb == Status && choice.board.isEmpty() && choice.port.isEmpty())
        NoteOtherBoards(panels, panel);

    // The report is made from what FindRunningPanels brought back; the panel is not called again.
    if (command.verb == Status)
        return Answer(parser.isSet(json) ? StatusReport::Json(*panel) : StatusReport::Text(*panel));
    if (command.verb == PulseCommand)
        return Pulse(*bus, command, *panel);
    if (command.verb == SetCommand)
        return SetMask(*bus, command, *panel);
    // CheckUsage let no other verb through, so on, off and toggle are what remains here.
    return Switch(*bus, command, *panel);
}

} // namespace tolvik
