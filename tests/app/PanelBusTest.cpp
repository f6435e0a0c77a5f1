// SPDX-License-Identifier: MIT
#include "app/session/SessionBus.h"
#include "tests/app/PanelBusFixture.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <functional>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Every PropertiesChanged of the panel, in order of arrival.
class ChangeRecorder : public QObject {
    Q_OBJECT
public:
    // Compared as a whole after a step, so one announcement too many fails just as a missing one
    // does, and so does a wrong order.
    QList<QVariantMap> changes;

public Q_SLOTS:
    // The signal also carries the names of invalidated properties, which are not recorded. The
    // parameter types must match the SLOT() text used to connect, which is checked at run time and
    // not by the compiler.
    void Changed(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == QLatin1String(bus::Interface))
            changes.append(changed);
    }
};

// A D-Bus byte arrives in a QVariant as uchar, so the expected values are made with that same
// type.
QVariant Byte(int value) {
    return QVariant::fromValue<uchar>(static_cast<uchar>(value));
}

using PanelBusTest = PanelBusFixture;

TEST_F(PanelBusTest, RemoteCallsSendWhatTheButtonsSendAndPaintAndStoreTheSame) {
    StartConnected();
    Publish();
    struct Case {
        const char* method;
        uint relay;
        const char* bytes;
        bool on;
        const char* stored;
    };
    // The rows run on one panel, and each starts from what the one before left. Relay n is bit n-1
    // of the stored value: relay 5 on gives 16, relay 2 on gives 2, relay 8 on top gives 2 + 128 =
    // 130, and relay 2 off leaves 128. The third row switches off a relay that is off already: its
    // command is sent all the same.
    const Case cases[] = {
        {"On", 5, "R5=1s", true, "16"},  {"Toggle", 5, "R5=0s", false, "0"},
        {"Off", 5, "R5=0s", false, "0"}, {"Toggle", 2, "R2=1s", true, "2"},
        {"On", 8, "R8=1s", true, "130"}, {"Off", 2, "R2=0s", false, "128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.relay));
        const QDBusMessage reply = Call(QString::fromLatin1(c.method), {c.relay});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // A command such as R5=1s has five bytes, so this waits for one whole command.
        EXPECT_EQ(board.ReadAtLeast(5), c.bytes);
        EXPECT_EQ(RelayLampColor(static_cast<int>(c.relay)), c.on ? Lime : Red);
        EXPECT_EQ(Stored("Output", "Value"), c.stored);
    }
    // Nothing may be left over: one call sends one command.
    EXPECT_EQ(board.Drain(), "");
    EXPECT_TRUE(reports.empty());
}

// What the bus shows of the panel is the interface file, documentation included, and nothing
// the object happens to have besides.
TEST_F(PanelBusTest, TheObjectServesExactlyTheDocumentedInterface) {
    Start();
    Publish();
    // Call() addresses the panel's own interface; Introspect belongs to a standard one, so the
    // message is built here.
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QString::fromLatin1(bus::ObjectPath),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    QDBusPendingCall pending = Client().asyncCall(call);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000)) << "no reply";
    const QDBusReply<QString> reply = pending.reply();
    ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    const QString xml = reply.value();
    const qsizetype begin = xml.indexOf(QStringLiteral("<interface name=\"org.tolvik.Panel1\">"));
    ASSERT_GE(begin, 0) << xml.toStdString();
    // The search for the closing tag starts at `begin`, because the other interfaces in the text
    // have closing tags too.
    const QString ours = xml.mid(begin, xml.indexOf(QStringLiteral("</interface>"), begin) - begin);
    EXPECT_EQ(ours.count(QStringLiteral("<method ")), 6) << ours.toStdString();
    EXPECT_EQ(ours.count(QStringLiteral("<property ")), 12) << ours.toStdString();
    EXPECT_EQ(ours.count(QStringLiteral("<signal ")), 0) << ours.toStdString();
    // One for each of the 6 methods and 12 properties, so a member added without documentation
    // fails here.
    EXPECT_EQ(ours.count(QStringLiteral("org.gtk.GDBus.DocString")), 18) << ours.toStdString();
    EXPECT_TRUE(
        ours.contains(QStringLiteral("Switches a relay over, exactly as its Toggle button")));
    // Only the interfaces a bus object always has, besides ours.
    EXPECT_EQ(xml.count(QStringLiteral("<interface ")), 4) << xml.toStdString();
}

// Each failure reaches the caller by name, as a client nobody here wrote (gdbus) shows it, and
// no box opens. The cases run in order on one panel.
TEST_F(PanelBusTest, FailuresGoBackToTheCallerByNameAndOpenNoBox) {
    // Relay 1 starts switched on, so the refused calls have a value to leave unchanged.
    StartConnected(1);
    Publish();
    struct Case {
        const char* what;
        std::function<void()> before;
        const char* method;
        std::string relay;
        std::string error;  // name: message
        std::string bytes;  // what the board receives
        int value;          // relays as the panel shows them afterwards
        std::string stored; // Output/Value afterwards
    };
    // For the last row, whose message must still name the port after the board has been unplugged.
    const std::string absentPort = board.SlavePath();
    // The refused relays change nothing, so the value stays 1; 4294967295 is the largest 32-bit
    // number and would be -1 if it were taken as a signed int. When storing fails, the command has
    // already gone out, so the panel shows relay 3 on, 1 + 4 = 5, though the file holds nothing.
    // When writing or the link fails, the relays stay as they were.
    const Case cases[] = {
        {"relay 0", [] {}, "On", "0",
         "org.tolvik.Panel1.Error.NoSuchRelay: There is no relay 0: relays are 1 to 8", "", 1, "1"},
        {"relay 9", [] {}, "Toggle", "9",
         "org.tolvik.Panel1.Error.NoSuchRelay: There is no relay 9: relays are 1 to 8", "", 1, "1"},
        {"the largest number", [] {}, "Off", "4294967295",
         "org.tolvik.Panel1.Error.NoSuchRelay: There is no relay 4294967295: relays are 1 to 8", "",
         1, "1"},
        {"the settings file cannot be written",
         [&] {
             std::filesystem::remove(ini);
             // A folder in the file's place cannot be written even by root, whom a read-only file
             // would not stop.
             std::filesystem::create_directory(ini);
         },
         "On", "3", "org.tolvik.Panel1.Error.StoreFailed: Unable to write to " + ini.string(),
         "R3=1s", 5, "<missing>"},
        {"a write that fails",
         [&] {
             std::filesystem::remove(ini);
             // Puts a file back that agrees with the 5 the panel shows, so the row can tell that
             // the failed write stored nothing.
             WriteSettings("[Output]\nValue=5\n");
             // The panel has not ticked since, so it still takes the link for open and tries to
             // write. The Tick() of the next row is what makes it notice and close the link, which
             // gives the other error.
             board.Unplug();
         },
         "On", "4",
         "org.tolvik.Panel1.Error.WriteFailed: WriteFile function failed (win error code: 5)", "",
         5, "5"},
        {"the link closed", [&] { Tick(); }, "Toggle", "2",
         "org.tolvik.Panel1.Error.LinkClosed: The link to " + absentPort +
             " is closed: nothing was sent",
         "", 5, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        // gdbus is a process of its own and needs answers from this one, so External() keeps the
        // event loop running until it ends.
        const CommandResult result =
            External({"/usr/bin/gdbus", "call", "--session", "--dest", service.toStdString(),
                      "--object-path", bus::ObjectPath, "--method",
                      std::string(bus::Interface) + "." + c.method, c.relay});
        EXPECT_EQ(result.status, 1);
        // Compared whole: gdbus prints the error's name and then its message, so both are fixed
        // here, and any further output fails the row.
        EXPECT_EQ(result.errors, "Error: GDBus.Error:" + c.error + "\n");
        // Rows that send nothing are not read here. Bytes a refused relay had sent by mistake
        // would come before R3=1s and fail the fourth row.
        if (!c.bytes.empty()) {
            EXPECT_EQ(board.ReadAtLeast(c.bytes.size()), c.bytes);
        }
        // Relay n is bit n-1, so 5, binary 101, means lamps 1 and 3 lit and the others red.
        for (int relay = 1; relay <= 8; ++relay)
            EXPECT_EQ(RelayLampColor(relay), (c.value >> (relay - 1)) & 1 ? Lime : Red) << relay;
        EXPECT_EQ(form->Remote().Snapshot().relays, c.value);
        EXPECT_EQ(Stored("Output", "Value"), c.stored);
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(PanelBusTest, PropertiesShowThePanelAndEachChangeIsAnnounced) {
    PseudoTerminal other;
    const QString boardPort = QString::fromStdString(board.SlavePath());
    const QString otherPort = QString::fromStdString(other.SlavePath());
    // 18 is 2 + 16: relays 2 and 5 are on from the start, and the steps below count on from there.
    WriteSettings("[Serial]\nCom=" + board.SlavePath() +
                  "\n[Output]\nValue=18\n[Names]\n3=Pump\n8=Heater in the hall\n");
    boardName = "bench2";
    Start(std::make_unique<FixedPortList>(QStringList{boardPort, otherPort}));
    // Opens the link. The 40 bytes awaited next are eight commands of five bytes, one for each
    // relay; once they are in, the panel is published with its link already open.
    Tick();
    ASSERT_EQ(board.ReadAtLeast(40).size(), 40u);
    Publish();

    QDBusMessage getAll = QDBusMessage::createMethodCall(
        service, QString::fromLatin1(bus::ObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    getAll << QString::fromLatin1(bus::Interface);
    QDBusPendingCall pending = Client().asyncCall(getAll);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000));
    const QDBusReply<QVariantMap> properties = pending.reply();
    ASSERT_TRUE(properties.isValid()) << properties.error().message().toStdString();
    // Eleven entries; with Mqtt, taken out separately below, they make up the twelve properties of
    // the interface. RelayNames has a place for each of the eight relays, empty where the settings
    // give no name.
    const QVariantMap expected{
        {"Relays", Byte(18)},
        {"LinkOpen", true},
        {"Port", boardPort},
        {"SettingsFile", QString::fromStdString(ini.string())},
        {"SettingsFileReason", QString()},
        {"StandingFailure", QString()},
        {"RelayNames", QStringList{"", "", "Pump", "", "", "", "", "Heater in the hall"}},
        {"Pulsing", Byte(0)},
        {"Inverted", Byte(0)},
        {"LinkReason", QString()},
        {"Board", QStringLiteral("bench2")},
    };
    QVariantMap actual = properties.value();
    // Without [Mqtt] the bridge's property is there and empty; it arrives still marshalled.
    const QVariant mqtt = actual.take(QStringLiteral("Mqtt"));
    ASSERT_TRUE(mqtt.canConvert<QDBusArgument>()) << mqtt.typeName();
    EXPECT_EQ(qdbus_cast<QVariantMap>(mqtt.value<QDBusArgument>()), QVariantMap());
    EXPECT_EQ(actual, expected);

    ChangeRecorder recorder;
    // Client() gives the same named connection on each call, so these signals and the replies to
    // later calls reach the recorder's side in the order the panel sent them. The marker call
    // below depends on that.
    ASSERT_TRUE(Client().connect(service, QString::fromLatin1(bus::ObjectPath),
                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), &recorder,
                                 SLOT(Changed(QString, QVariantMap, QStringList))));
    struct Step {
        const char* what;
        std::function<void()> act;
        QList<QVariantMap> announced;
    };
    // Why the link is closed, while no opening has failed yet.
    auto waiting = [](const QString& port) {
        return QStringLiteral("Link closed. The panel tries to open %1 every second.").arg(port);
    };
    // The steps build on each other: relay 3 adds 4 to 18 and gives 22, relay 2 off takes 2 away
    // and gives 20. Changing the port of an open link is announced twice, first the closing, still
    // with the old port in the reason, then the opening on the new one. With the link closed there
    // is one announcement, of the port and the reason that names it.
    const Step steps[] = {
        {"F3 switches relay 3 on", [&] { PressKey(Qt::Key_F3); }, {{{"Relays", Byte(22)}}}},
        {"a remote Off", [&] { Call("Off", {2u}); }, {{{"Relays", Byte(20)}}}},
        {"another port chosen while open",
         [&] {
             Selector()->setFocus();
             // The order of the two ports in the list depends on their paths, so the key is chosen
             // by where the wanted one stands.
             PressKey(Selector()->findText(otherPort) > Selector()->currentIndex() ? Qt::Key_Down
                                                                                   : Qt::Key_Up);
         },
         {{{"LinkOpen", false}, {"LinkReason", waiting(boardPort)}},
          {{"LinkOpen", true}, {"Port", otherPort}, {"LinkReason", QString()}}}},
        {"the board unplugged",
         [&] { other.Unplug(), Tick(); },
         {{{"LinkOpen", false}, {"LinkReason", waiting(otherPort)}}}},
        {"a port chosen while closed",
         [&] {
             Selector()->setFocus();
             // The same choice in the other direction: one key press leads back to the first port.
             PressKey(Selector()->findText(boardPort) > Selector()->currentIndex() ? Qt::Key_Down
                                                                                   : Qt::Key_Up);
         },
         {{{"Port", boardPort}, {"LinkReason", waiting(boardPort)}}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Must come before the step acts, so that what is compared belongs to this step alone.
        recorder.changes.clear();
        step.act();
        // Waits until enough announcements are in, not for an exact number: one too many must end
        // the wait as well and then fail the comparison below.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return recorder.changes.size() >= step.announced.size(); }, 10000));
        // A call answered after the step: whatever the step announced has arrived before it.
        QDBusMessage get = QDBusMessage::createMethodCall(
            service, QString::fromLatin1(bus::ObjectPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get.setArguments({QString::fromLatin1(bus::Interface), QStringLiteral("Relays")});
        QDBusPendingCallWatcher marker(Client().asyncCall(get));
        bool answered = false;
        // The watcher reports through the event loop, so the test goes on receiving signals while
        // it waits for the reply.
        QObject::connect(&marker, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
        EXPECT_EQ(recorder.changes, step.announced);
    }
    other.Drain();
    EXPECT_TRUE(reports.empty());
}

TEST_F(PanelBusTest, RaiseBringsAMinimizedWindowBackToTheFront) {
    Start();
    Publish();
    form->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMinimized(); }));
    const QDBusMessage reply = Call("Raise");
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    // The window system carries out both changes in its own time, after the call has been
    // answered, so they are waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isMinimized() && form->isActiveWindow(); }));
}

// The session bus is only ever the one DBUS_SESSION_BUS_ADDRESS names; no bus is no error.
TEST_F(PanelBusTest, WithoutASessionBusNothingIsPublishedAndThePanelWorksOn) {
    StartConnected();
    // A variable that is not set gives a null array, one that is set but empty gives an empty one;
    // the restoring below needs the difference.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    struct Case {
        const char* what;
        const char* address; // nullptr: not set
    };
    const Case cases[] = {
        {"no address", nullptr},
        {"a bus that is not there", "unix:path=/nonexistent/bus"},
        {"an address that is no address", "nonsense"},
    };
    int connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.address)
            qputenv("DBUS_SESSION_BUS_ADDRESS", c.address);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // QtDBus keeps connections by name, so a new name for each case makes sure that its
        // address is really tried.
        const SessionBus session(QStringLiteral("test-absent-%1").arg(++connection));
        EXPECT_FALSE(session.IsConnected());
        PanelBus published(form->Remote(), ini);
        EXPECT_FALSE(published.Publish(session.Connection()));
    }
    // Restored before the last checks. Writing a null value sets the variable to empty, so it is
    // removed afterwards if it was not set before.
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    if (saved.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // After three failed attempts to publish, a key must still send its command and store the
    // result: relay 1 gives the value 1.
    PressKey(Qt::Key_F1);
    EXPECT_EQ(board.ReadAtLeast(5), "R1=1s");
    EXPECT_EQ(Stored("Output", "Value"), "1");
    EXPECT_TRUE(reports.empty());
}

} // namespace

#include "PanelBusTest.moc"
