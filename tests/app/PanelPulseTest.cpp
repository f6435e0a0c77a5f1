// SPDX-License-Identifier: MIT
// Pulses, masks and a switch during a pulse, on the panel without a window over a real
// pseudo-terminal and a real settings file; the link lost during a pulse over a link in memory.
#include "app/control/Panel.h"
#include "link/TComPort.h"
#include "settings/ini/IniFile.h"
#include "tests/app/HandTickedParts.h"
#include "tests/app/PanelFixture.h"
#include "tests/support/FakeSerialLink.h"
#include "tests/support/ManualTicks.h"
#include "tests/support/NoPause.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <QDateTime>
#include <QTest>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;
using namespace std::chrono_literals;

namespace {

using Failure = PanelControl::Failure;
using Operation = PanelControl::Operation;

constexpr int Generous = 10000; // ms: only a hang fails

class PanelPulseTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path ini = folder / "TOLVIK.ini";
    PseudoTerminal board;
    std::unique_ptr<Panel> panel;
    ManualTicks* ticks = nullptr; // owned by the panel
    std::vector<std::string> reports;
    std::vector<SwitchRecord> records; // the switching log

    void Make(std::unique_ptr<SerialLink> link, int storedValue, const std::string& port) {
        WriteWholeFile(ini, "[Serial]\nCom=" + port +
                                "\n[Output]\nValue=" + std::to_string(storedValue) + "\n");
        PanelParts parts = HandTickedParts(std::move(link), ini, ticks, reports);
        parts.switchLog = [this](const SwitchRecord& record) { records.push_back(record); };
        panel = std::make_unique<Panel>(std::move(parts));
        panel->Load();
    }

    // The panel on the pseudo-terminal, its link open and the replay read off.
    void StartConnected(int storedValue) {
        Make(std::make_unique<TComPort>(), storedValue, board.SlavePath());
        ticks->Tick();
        ASSERT_EQ(board.ReadAtLeast(40).size(), 40u);
    }

    // The file once the writes on their way are done.
    std::string StoredValue() const {
        EXPECT_TRUE(panel->SettleStores(std::chrono::seconds(10)));
        return IniFile(ini).ReadString("Output", "Value", "-");
    }
    bool WaitUntilRested(int relay) {
        return QTest::qWaitFor([&] { return !panel->State().IsPulsing(relay); }, Generous);
    }
};

// A pulse sends the opposite of the relay's state, then its state again, never before the
// duration has passed; meanwhile the lamps show what was sent and the file the resting state.
TEST_F(PanelPulseTest, APulseSendsTheOppositeThenTheRestAndTheFileHoldsTheRestThroughout) {
    struct Case {
        const char* what;
        int relay;
        const char* pulsed;
        const char* rest;
        std::uint8_t shownDuring;
    };
    const Case cases[] = {
        {"resting off", 3, "R3=1s", "R3=0s", 18 | 4},
        {"resting on", 5, "R5=0s", "R5=1s", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartConnected(18);
        int changes = 0;
        QObject::connect(panel.get(), &Panel::Changed, [&] { ++changes; });
        constexpr auto duration = 150ms;
        const auto asked = std::chrono::steady_clock::now();
        const auto askedOnTheClock = std::chrono::system_clock::now();
        const PanelControl::Outcome outcome = panel->Pulse(c.relay, duration, SwitchSource::Bus);
        EXPECT_EQ(outcome.failure, Failure::None) << outcome.message;
        EXPECT_EQ(board.ReadAtLeast(5), c.pulsed);
        EXPECT_EQ(panel->State().relays, c.shownDuring);
        EXPECT_TRUE(panel->State().IsPulsing(c.relay));
        // Against the time it was asked, not now: a slow machine may be past the return already.
        EXPECT_GE(panel->State().pulseReturns.at(static_cast<std::size_t>(c.relay)),
                  askedOnTheClock + duration);
        EXPECT_EQ(StoredValue(), "18");
        EXPECT_EQ(changes, 1);

        ASSERT_TRUE(WaitUntilRested(c.relay));
        EXPECT_EQ(board.ReadAtLeast(5), c.rest);
        EXPECT_GE(std::chrono::steady_clock::now() - asked, duration);
        EXPECT_EQ(panel->State().relays, 18);
        EXPECT_EQ(panel->State().pulsing, 0);
        EXPECT_EQ(StoredValue(), "18");
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(board.Drain(), "");
        EXPECT_TRUE(reports.empty());
        panel.reset();
    }
}

// What is refused sends nothing and leaves a pulse under way as it was.
TEST_F(PanelPulseTest, RefusedPulsesSendNothing) {
    StartConnected(0);
    ASSERT_EQ(panel->Pulse(2, 1h, SwitchSource::Bus).failure, Failure::None);
    ASSERT_EQ(board.ReadAtLeast(5), "R2=1s");
    struct Case {
        const char* what;
        std::uint32_t relay;
        std::chrono::milliseconds duration;
        Failure failure;
        const char* message;
    };
    const Case cases[] = {
        {"already pulsing", 2, 100ms, Failure::Busy,
         "Relay 2 is already in a pulse: wait for it to return, or switch it"},
        {"too short", 1, 9ms, Failure::InvalidArgument,
         "A pulse lasts 10 ms to 1 hour (3600000 ms); 9 ms is outside that"},
        {"too long", 1, 1h + 1ms, Failure::InvalidArgument,
         "A pulse lasts 10 ms to 1 hour (3600000 ms); 3600001 ms is outside that"},
        {"relay 0", 0, 100ms, Failure::NoSuchRelay, "There is no relay 0: relays are 1 to 8"},
        {"relay 9", 9, 100ms, Failure::NoSuchRelay, "There is no relay 9: relays are 1 to 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PanelControl::Outcome outcome = panel->Pulse(c.relay, c.duration, SwitchSource::Bus);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(panel->State().pulsing, 2);
        EXPECT_EQ(panel->State().relays, 2);
    }
    EXPECT_EQ(board.Drain(), "");
    EXPECT_EQ(StoredValue(), "0");

    // A panel that ends without a close (a service on its signal) still sends the return.
    panel.reset();
    EXPECT_EQ(board.ReadAtLeast(5), "R2=0s");

    // With the link closed nothing goes out, and there is no pulse to return.
    Make(std::make_unique<TComPort>(), 0, board.SlavePath());
    const PanelControl::Outcome closed = panel->Pulse(1, 100ms, SwitchSource::Bus);
    EXPECT_EQ(closed.failure, Failure::LinkClosed);
    EXPECT_EQ(panel->State().pulsing, 0);
    EXPECT_EQ(board.Drain(), "");
}

// A switch of the relay during its pulse wins, whichever face it comes from: the pulse ends and
// its return is never sent, and the file holds what the switch sent. A pulse of relay 8, begun
// after and due later, shows that relay 1's due time passed without its return.
TEST_F(PanelPulseTest, ASwitchDuringAPulseEndsItWithoutItsReturn) {
    struct Case {
        const char* what;
        std::function<void(Panel&)> act;
        const char* sent;
        const char* stored;
    };
    const std::vector<Case> cases = {
        {"button Off", [](Panel& p) { p.Off(1); }, "R1=0s", "0"},
        {"button Toggle", [](Panel& p) { p.Toggle(1); }, "R1=0s", "0"},
        {"button On", [](Panel& p) { p.On(1); }, "R1=1s", "1"},
        {"bus On", [](Panel& p) { EXPECT_EQ(p.Switch(Operation::On, 1).failure, Failure::None); },
         "R1=1s", "1"},
        {"Set", [](Panel& p) { EXPECT_EQ(p.Set(0).failure, Failure::None); }, "R1=0s", "0"},
        {"Set to what the pulse sent", [](Panel& p) { EXPECT_EQ(p.Set(1).failure, Failure::None); },
         "", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartConnected(0);
        ASSERT_EQ(panel->Pulse(1, 100ms, SwitchSource::Bus).failure, Failure::None);
        ASSERT_EQ(board.ReadAtLeast(5), "R1=1s");
        c.act(*panel);
        EXPECT_EQ(board.ReadAtLeast(std::string(c.sent).size()), c.sent);
        EXPECT_EQ(panel->State().pulsing, 0);
        EXPECT_EQ(StoredValue(), c.stored);

        ASSERT_EQ(panel->Pulse(8, 200ms, SwitchSource::Bus).failure, Failure::None);
        ASSERT_TRUE(WaitUntilRested(8));
        EXPECT_EQ(board.ReadAtLeast(10), "R8=1sR8=0s");
        EXPECT_EQ(board.Drain(), "");
        EXPECT_EQ(StoredValue(), c.stored);
        panel.reset();
    }
}

// A close during a pulse sends the return before the link closes, and stores the rest.
TEST_F(PanelPulseTest, ACloseSendsTheReturnFirst) {
    StartConnected(16);
    ASSERT_EQ(panel->Pulse(5, 1h, SwitchSource::Bus).failure, Failure::None);
    ASSERT_EQ(board.ReadAtLeast(5), "R5=0s");
    panel->Close();
    EXPECT_EQ(board.ReadAtLeast(5), "R5=1s");
    EXPECT_FALSE(panel->Link().Connected());
    EXPECT_EQ(panel->State().pulsing, 0);
    EXPECT_EQ(panel->State().relays, 16);
    EXPECT_EQ(StoredValue(), "16");
}

// The link lost during a pulse: the return falls due with nothing to send it on, so the relay
// takes its resting state unsent, and the reopening's replay sends it.
TEST_F(PanelPulseTest, AReturnDueWhileTheLinkIsClosedGoesOutWithTheReplay) {
    auto owned = std::make_unique<FakeSerialLink>();
    FakeSerialLink& link = *owned;
    Make(std::move(owned), 4, "ttyUSB0");
    ticks->Tick();
    ASSERT_TRUE(link.connected);
    link.written.clear();

    ASSERT_EQ(panel->Pulse(3, 50ms, SwitchSource::Bus).failure, Failure::None);
    EXPECT_EQ(link.written, std::vector<std::string>{"R3=0s"});
    link.SetConnected(false); // the adapter pulled out
    ASSERT_TRUE(WaitUntilRested(3));
    EXPECT_EQ(link.written, std::vector<std::string>{"R3=0s"});
    EXPECT_EQ(panel->State().relays, 4); // pending, as any state while the link is closed
    EXPECT_FALSE(panel->State().linkOpen);
    EXPECT_EQ(StoredValue(), "4");

    ticks->Tick();
    ASSERT_TRUE(link.connected);
    const std::vector<std::string> replay{"R3=0s", "R1=0s", "R2=0s", "R3=1s", "R4=0s",
                                          "R5=0s", "R6=0s", "R7=0s", "R8=0s"};
    EXPECT_EQ(link.written, replay);
    EXPECT_TRUE(reports.empty());
}

// A return that cannot be written is reported, the lamp keeps the pulsed state the board
// has, and the return is tried again until it goes out.
TEST_F(PanelPulseTest, AReturnThatFailsIsReportedAndTriedAgain) {
    auto owned = std::make_unique<FakeSerialLink>();
    FakeSerialLink& link = *owned;
    Make(std::move(owned), 0, "ttyUSB0");
    ticks->Tick();
    ASSERT_TRUE(link.connected);
    link.written.clear();

    ASSERT_EQ(panel->Pulse(6, 20ms, SwitchSource::Bus).failure, Failure::None);
    link.failWrite = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, Generous));
    EXPECT_EQ(reports.front(), "WriteFile function failed (win error code: 11)");
    EXPECT_TRUE(panel->State().IsPulsing(6));
    EXPECT_EQ(panel->State().relays, 32);
    EXPECT_EQ(StoredValue(), "0");

    link.failWrite = false;
    ASSERT_TRUE(WaitUntilRested(6));
    EXPECT_EQ(link.written, (std::vector<std::string>{"R6=1s", "R6=0s"}));
    EXPECT_EQ(panel->State().relays, 0);
    EXPECT_EQ(StoredValue(), "0");
}

// Set brings all eight to the mask, sending only the relays that differ, relay 1 first.
TEST_F(PanelPulseTest, SetSendsOnlyTheRelaysThatDifferInAscendingOrder) {
    struct Case {
        const char* what;
        std::uint8_t mask;
        const char* sent;
    };
    const Case cases[] = {
        {"some differ", 0x85, "R1=1sR2=0sR3=1sR5=0sR8=1s"},
        {"all off", 0x00, "R2=0sR5=0s"},
        {"all on", 0xFF, "R1=1sR3=1sR4=1sR6=1sR7=1sR8=1s"},
        {"the same", 18, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartConnected(18);
        const PanelControl::Outcome outcome = panel->Set(c.mask);
        EXPECT_EQ(outcome.failure, Failure::None) << outcome.message;
        EXPECT_EQ(board.ReadAtLeast(std::string(c.sent).size()), c.sent);
        EXPECT_EQ(board.Drain(), "");
        EXPECT_EQ(panel->State().relays, c.mask);
        EXPECT_EQ(StoredValue(), std::to_string(c.mask));
        panel.reset();
    }

    // A closed link: refused at the first relay that differs, nothing switched.
    Make(std::make_unique<TComPort>(), 18, board.SlavePath());
    const PanelControl::Outcome closed = panel->Set(0);
    EXPECT_EQ(closed.failure, Failure::LinkClosed);
    EXPECT_EQ(closed.message, "The link to " + board.SlavePath() +
                                  " is closed: nothing was sent; nothing was switched");
    EXPECT_EQ(StoredValue(), "18");
}

// A caller known only once someone answers (the bus's daemon): the command goes out at once, its
// log record when the answer comes, and never once the panel is gone.
TEST_F(PanelPulseTest, AnUnidentifiedCallerHoldsBackItsRecordNotItsCommand) {
    StartConnected(0);
    records.clear();
    std::vector<SwitchCaller::Identified> asked;
    SwitchCaller caller(SwitchSource::Bus);
    caller.identify = [&](SwitchCaller::Identified then) { asked.push_back(std::move(then)); };

    EXPECT_EQ(panel->Switch(Operation::On, 2, caller).failure, Failure::None);
    EXPECT_EQ(board.ReadAtLeast(5), "R2=1s");
    EXPECT_TRUE(records.empty());
    ASSERT_EQ(asked.size(), 1u);
    asked.front()(4242, "busctl");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].relay, 2);
    EXPECT_TRUE(records[0].on);
    EXPECT_EQ(records[0].caller.pid, 4242u);
    EXPECT_EQ(records[0].caller.process, "busctl");
    EXPECT_EQ(SwitchLogMessage(records[0]), "Relay 2 on: bus call from busctl, pid 4242");

    EXPECT_EQ(panel->Switch(Operation::Off, 2, caller).failure, Failure::None);
    EXPECT_EQ(board.ReadAtLeast(5), "R2=0s");
    ASSERT_EQ(asked.size(), 2u);
    panel.reset();
    asked.back()(4242, "busctl");
    EXPECT_EQ(records.size(), 1u);
}

using PanelPulseWindowTest = PanelFixture;

// The window shows the pulsed state with the time of the return, and a key on the relay during
// its pulse wins: what the key sent stays, on the lamp and in the file.
TEST_F(PanelPulseWindowTest, TheLampTellsWhenItReturnsAndAKeyDuringThePulseWins) {
    StartConnected(0);
    ASSERT_EQ(form->Remote().Pulse(3, 1h, SwitchSource::Bus).failure, Failure::None);
    ASSERT_EQ(board.ReadAtLeast(5), "R3=1s");
    EXPECT_EQ(RelayLampColor(3), Lime);
    const QString returns = QDateTime::fromMSecsSinceEpoch(
                                std::chrono::duration_cast<std::chrono::milliseconds>(
                                    form->Remote().State().pulseReturns.at(3).time_since_epoch())
                                    .count())
                                .toString(QStringLiteral("HH:mm:ss.zzz"));
    EXPECT_EQ(Lamp(4)->toolTip(),
              QStringLiteral("Relay 3: on. In a pulse: returns at %1.").arg(returns));
    EXPECT_EQ(Stored("Output", "Value"), "0");

    PressKey(Qt::Key_F3); // toggles relay 3: off, which is where the pulse would have left it
    EXPECT_EQ(board.ReadAtLeast(5), "R3=0s");
    EXPECT_EQ(form->Remote().State().pulsing, 0);
    EXPECT_EQ(Lamp(4)->toolTip(), QStringLiteral("Relay 3: off"));
    PressKey(Qt::Key_F3, Qt::ControlModifier);
    EXPECT_EQ(board.ReadAtLeast(5), "R3=1s");
    EXPECT_EQ(Stored("Output", "Value"), "4");
    EXPECT_EQ(RelayLampColor(3), Lime);
    EXPECT_TRUE(reports.empty());
}

QStringList relayLines; // what the tolvik.relays category said, for the test below

// The switching log tells a key from a button. Without a journal its lines go to the relays
// category, which this test listens to.
TEST_F(PanelPulseWindowTest, TheSwitchingLogTellsAKeyFromAButton) {
    if (std::filesystem::exists("/run/systemd/journal/socket"))
        GTEST_SKIP() << "this machine has a journal, so the lines go there";
    relayLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (context.category && QLatin1String(context.category) == "tolvik.relays" &&
                text.startsWith(QStringLiteral("Relay ")))
                relayLines.append(text);
        });
    StartConnected(0);
    PressKey(Qt::Key_F3);                          // toggles relay 3: on
    QTest::mouseClick(Button(19), Qt::LeftButton); // relay 3's Toggle button: off
    QTest::mouseClick(Button(5), Qt::LeftButton);  // relay 3's On button
    PressKey(Qt::Key_F3, Qt::ShiftModifier);       // relay 3 off
    qInstallMessageHandler(previous);
    EXPECT_EQ(board.ReadAtLeast(20), "R3=1sR3=0sR3=1sR3=0s");
    EXPECT_EQ(relayLines, (QStringList{"Relay 3 on: key", "Relay 3 off: button",
                                       "Relay 3 on: button", "Relay 3 off: key"}));
}

} // namespace
