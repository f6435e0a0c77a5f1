// SPDX-License-Identifier: MIT
// Interlock groups on the panel without a window, over a real pseudo-terminal and a real
// settings file; the dead time is a delay the test ends by hand, so no test waits for a clock.
#include "app/control/Panel.h"
#include "link/TComPort.h"
#include "settings/ini/IniFile.h"
#include "tests/app/HandTickedParts.h"
#include "tests/support/ManualDelays.h"
#include "tests/support/ManualTicks.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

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

class PanelInterlockTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path ini = folder / "TOLVIK.ini";
    PseudoTerminal board;
    std::unique_ptr<Panel> panel;
    ManualTicks* ticks = nullptr; // owned by the panel
    std::vector<std::string> reports;
    ManualDelays deadTimes;
    std::string replayed;

    // The panel with `value` stored and `more` after it, its link open and its replay read.
    void Start(int value, const std::string& more) {
        WriteWholeFile(ini, "[Serial]\nCom=" + board.SlavePath() +
                                "\n[Output]\nValue=" + std::to_string(value) + "\n" + more);
        PanelParts parts = HandTickedParts(std::make_unique<TComPort>(), ini, ticks, reports);
        parts.deadTime = deadTimes.Fn();
        panel = std::make_unique<Panel>(std::move(parts));
        panel->Load();
        ticks->Tick();
        replayed = panel->State().linkOpen ? board.ReadAtLeast(40) : board.Drain();
    }
    std::uint8_t Relays() const { return panel->State().relays; }
    std::string StoredValue() const {
        EXPECT_TRUE(panel->SettleStores(20s));
        return IniFile(ini).ReadString("Output", "Value", "-");
    }
};

// Whatever face switches relay 2 on, relay 1 of its group goes off first, on the wire.
TEST_F(PanelInterlockTest, EveryFaceSwitchesTheOthersOfTheGroupOffFirst) {
    struct Case {
        const char* face;
        std::function<void(Panel&)> act;
    };
    const std::vector<Case> cases = {
        {"key On", [](Panel& p) { p.On(2, SwitchSource::Key); }},
        {"button Toggle", [](Panel& p) { p.Toggle(2); }},
        {"bus On", [](Panel& p) { EXPECT_EQ(p.Switch(Operation::On, 2).failure, Failure::None); }},
        {"bus Toggle",
         [](Panel& p) { EXPECT_EQ(p.Switch(Operation::Toggle, 2).failure, Failure::None); }},
        {"MQTT ON",
         [](Panel& p) {
             EXPECT_EQ(p.Switch(Operation::On, 2, SwitchSource::Mqtt).failure, Failure::None);
         }},
        {"Set mask", [](Panel& p) { EXPECT_EQ(p.Set(0x06).failure, Failure::None); }},
        {"Pulse", [](Panel& p) { EXPECT_EQ(p.Pulse(2, 1h, {}).failure, Failure::None); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        Start(0x01, "[Interlock]\nMotor=1,2\n");
        c.act(*panel);
        const std::string wire = board.ReadAtLeast(10);
        EXPECT_TRUE(wire.starts_with("R1=0sR2=1s")) << wire;
        EXPECT_FALSE(panel->State().IsOn(1));
        EXPECT_TRUE(panel->State().IsOn(2));
        EXPECT_TRUE(reports.empty());
        panel.reset();
        board.Drain();
    }
}

// Two of a group on at once is refused, and nothing is sent.
TEST_F(PanelInterlockTest, AMaskWithTwoOfAGroupOnIsRefused) {
    Start(0x01, "[Interlock]\nMotor=1,2\n");
    const PanelControl::Outcome outcome = panel->Set(0x07);
    EXPECT_EQ(outcome.failure, Failure::InvalidArgument);
    EXPECT_EQ(outcome.message, "Relays 1 and 2 are in the interlock group Motor and are never on "
                               "together: nothing was switched");
    EXPECT_EQ(board.Drain(), "");
    EXPECT_EQ(Relays(), 0x01);
}

// A switch on during the dead time waits for it: the lamp shows off until the command went out,
// and what comes meanwhile follows in its order.
TEST_F(PanelInterlockTest, TheDeadTimeHoldsTheSwitchOnAndSequencesWhatComesMeanwhile) {
    Start(0x01, "[Interlock]\nMotor=1,2 500ms\n");
    const PanelControl::Outcome outcome = panel->Switch(Operation::On, 2);
    EXPECT_EQ(outcome.failure, Failure::None); // answered once the others are off
    EXPECT_EQ(board.ReadAtLeast(5), "R1=0s");
    EXPECT_EQ(Relays(), 0x00); // relay 2 still shows off
    EXPECT_EQ(StoredValue(), "0");
    ASSERT_EQ(deadTimes.Waiting(), 1u);
    EXPECT_EQ(deadTimes.Newest(), 500ms);

    panel->On(1, SwitchSource::Key);                                    // back the other way
    EXPECT_EQ(panel->Switch(Operation::Off, 2).failure, Failure::None); // and relay 2 off
    panel->On(3);                                                       // not in the group: at once
    EXPECT_EQ(board.ReadAtLeast(5), "R3=1s");

    ASSERT_TRUE(deadTimes.Fire());
    // Relay 2 on, then relay 1: relay 2 off first, and the dead time again.
    EXPECT_EQ(board.ReadAtLeast(10), "R2=1sR2=0s");
    EXPECT_EQ(Relays(), 0x04);
    ASSERT_TRUE(deadTimes.Fire());
    EXPECT_EQ(board.ReadAtLeast(10), "R1=1sR2=0s");
    EXPECT_EQ(Relays(), 0x05);
    deadTimes.FireAll();
    EXPECT_EQ(board.Drain(), "");
    EXPECT_EQ(StoredValue(), "5");
    EXPECT_TRUE(reports.empty());
}

// A relay switched off by hand starts the dead time as well: the other waits for it.
TEST_F(PanelInterlockTest, AnOffByHandStartsTheDeadTimeToo) {
    Start(0x01, "[Interlock]\nMotor=1,2 500ms\n");
    panel->Off(1);
    panel->On(2);
    EXPECT_EQ(board.ReadAtLeast(5), "R1=0s");
    EXPECT_EQ(board.Drain(), "");
    EXPECT_FALSE(panel->State().IsOn(2));
    deadTimes.FireAll();
    EXPECT_EQ(board.ReadAtLeast(5), "R2=1s");
    EXPECT_EQ(Relays(), 0x02);
}

// A pulse in a group: its start makes way like a switch, and a relay pulsed off whose group
// then switches another on stays off: its return would put two on.
TEST_F(PanelInterlockTest, APulseInAGroupMakesWayAndLosesItsReturnToAnother) {
    Start(0x01, "[Interlock]\nMotor=1,2\n");
    EXPECT_EQ(panel->Pulse(1, 20ms, {}).failure, Failure::None); // relay 1 off for 20 ms
    EXPECT_EQ(board.ReadAtLeast(5), "R1=0s");
    EXPECT_EQ(panel->Switch(Operation::On, 2).failure, Failure::None);
    EXPECT_EQ(board.ReadAtLeast(5), "R2=1s");
    EXPECT_EQ(panel->State().pulsing, 0);
    // A pulse of a relay outside the group, as long and started later, ends after relay 1's
    // would have: its return comes with no return of relay 1 before it.
    EXPECT_EQ(panel->Pulse(3, 20ms, {}).failure, Failure::None);
    EXPECT_EQ(board.ReadAtLeast(5), "R3=1s");
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->State().pulsing == 0; }, Generous));
    EXPECT_EQ(board.ReadAtLeast(5), "R3=0s");
    EXPECT_EQ(board.Drain(), "");
    EXPECT_EQ(Relays(), 0x02);
    EXPECT_EQ(StoredValue(), "2");

    // Pulsing relay 1 on switches relay 2 off first; the return switches relay 1 off.
    EXPECT_EQ(panel->Pulse(1, 20ms, {}).failure, Failure::None);
    EXPECT_EQ(board.ReadAtLeast(10), "R2=0sR1=1s");
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->State().pulsing == 0; }, Generous));
    EXPECT_EQ(board.ReadAtLeast(5), "R1=0s");
    EXPECT_EQ(Relays(), 0x00);
}

// A hand-edited file with two of a group on: the replay leaves the lower one on, sends the
// group's offs before any on, and says so once.
TEST_F(PanelInterlockTest, AReplayWithTwoOfAGroupOnKeepsTheLowerOne) {
    Start(0x0E, "[Interlock]\nMotor=2,4\nPumps=3,5\n");
    EXPECT_EQ(replayed, "R4=0sR5=0sR1=0sR2=1sR3=1sR6=0sR7=0sR8=0s");
    EXPECT_EQ(Relays(), 0x06);
    EXPECT_EQ(StoredValue(), "6");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], ini.string() +
                              ": Relays 2 and 4 are in the interlock group Motor and are never on "
                              "together; the replay switches relay 2 on and the others of the "
                              "group off");
}

// [StartUp] switching one of a group on while the board had another on: the replay sends both
// off, and the one goes on after the dead time.
TEST_F(PanelInterlockTest, AStartUpOnWaitsForTheDeadTimeAfterTheReplay) {
    Start(0x02, "[StartUp]\n1=on\n[Interlock]\nMotor=1,2 500ms\n");
    EXPECT_EQ(replayed, "R1=0sR2=0sR3=0sR4=0sR5=0sR6=0sR7=0sR8=0s");
    EXPECT_EQ(Relays(), 0x00);
    ASSERT_EQ(deadTimes.Waiting(), 1u);
    deadTimes.FireAll();
    EXPECT_EQ(board.ReadAtLeast(5), "R1=1s");
    EXPECT_EQ(Relays(), 0x01);
    EXPECT_TRUE(reports.empty());
}

// A close during the dead time leaves the waiting relay off.
TEST_F(PanelInterlockTest, AClosingDropsWhatWaits) {
    Start(0x01, "[Interlock]\nMotor=1,2 500ms\n");
    panel->On(2);
    EXPECT_EQ(board.ReadAtLeast(5), "R1=0s");
    panel->Close();
    deadTimes.FireAll();
    EXPECT_EQ(board.Drain(), "");
    EXPECT_EQ(IniFile(ini).ReadString("Output", "Value", "-"), "0");
}

// An interlock section that cannot be read is refused whole: nothing goes to the board, and
// the panel says which entry and why.
TEST_F(PanelInterlockTest, AMalformedGroupSendsNothingAndSaysWhy) {
    Start(0x03, "[Interlock]\nMotor=1,2\nPumps=3,x\n");
    EXPECT_EQ(replayed, "");
    EXPECT_FALSE(panel->State().linkOpen);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], ini.string() +
                              " [Interlock] Pumps=3,x: 'x' is neither a relay 1 to 8 nor a dead "
                              "time such as 500ms. Nothing is sent to the board until it is put "
                              "right and the panel started again");
    EXPECT_EQ(panel->State().standingFailure, reports[0]);
    EXPECT_EQ(panel->Switch(Operation::On, 3).failure, Failure::LinkClosed);
}

} // namespace
