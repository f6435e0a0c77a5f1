// SPDX-License-Identifier: MIT
#include "app/control/Panel.h"
#include "link/TComPort.h"
#include "settings/ini/EIniFileException.h"
#include "settings/ini/IniFile.h"
#include "tests/app/HandTickedParts.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FakeSerialLink.h"
#include "tests/support/GatedSettingsStore.h"
#include "tests/support/ManualTicks.h"
#include "tests/support/NoPause.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// The panel without a window, over a real settings file, ticking by hand.
class PanelCoreTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path ini = folder / "TOLVIK.ini";
    std::unique_ptr<Panel> panel;
    ManualTicks* ticks = nullptr; // owned by the panel
    std::vector<std::string> reports;

    void Make(std::unique_ptr<SerialLink> link, LinkSupervisor::PauseFn pause = NoPause) {
        panel = std::make_unique<Panel>(
            HandTickedParts(std::move(link), ini, ticks, reports, std::move(pause)));
        panel->Load();
    }

    std::string StoredValue() const { return IniFile(ini).ReadString("Output", "Value", "-"); }
};

// Whatever a face asks of the panel, the panel says once that it changed, with the state the
// board was sent; the settings file follows it.
TEST_F(PanelCoreTest, EachOperationAnnouncesOnceAndTheFileFollows) {
    struct Case {
        const char* what;
        std::function<void(Panel&, ManualTicks&)> act;
        std::uint8_t relays;
        std::string wire;
    };
    const std::vector<Case> cases = {
        {"first tick", [](Panel&, ManualTicks& t) { t.Tick(); }, 18,
         "R1=0sR2=1sR3=0sR4=0sR5=1sR6=0sR7=0sR8=0s"},
        {"On 3", [](Panel& p, ManualTicks&) { p.On(3); }, 18 + 4, "R3=1s"},
        {"Off 5", [](Panel& p, ManualTicks&) { p.Off(5); }, 2, "R5=0s"},
        {"Toggle 2", [](Panel& p, ManualTicks&) { p.Toggle(2); }, 16, "R2=0s"},
        {"Toggle 8 from the bus",
         [](Panel& p, ManualTicks&) {
             EXPECT_EQ(p.Switch(PanelControl::Operation::Toggle, 8).failure,
                       PanelControl::Failure::None);
         },
         18 + 128, "R8=1s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal board;
        WriteWholeFile(ini, "[Serial]\nCom=" + board.SlavePath() + "\n[Output]\nValue=18\n");
        Make(std::make_unique<TComPort>());
        if (std::string(c.what) != "first tick") {
            ticks->Tick();
            ASSERT_EQ(board.ReadAtLeast(40).size(), 40u);
        }
        int heard = 0;
        QObject::connect(panel.get(), &Panel::Changed, panel.get(), [&] {
            ++heard;
            EXPECT_EQ(panel->State().relays, c.relays);
        });

        c.act(*panel, *ticks);

        EXPECT_EQ(board.ReadAtLeast(c.wire.size()), c.wire);
        EXPECT_EQ(heard, 1);
        // The file follows the board without the panel waiting for it.
        ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
        EXPECT_EQ(StoredValue(), std::to_string(c.relays));
        EXPECT_TRUE(panel->State().relaysShown);
        EXPECT_TRUE(panel->State().linkOpen);
        EXPECT_TRUE(reports.empty());
        panel.reset();
    }
}

// [StartUp] decides what the first replay after the start sends, whenever the board appears,
// and so what is stored; a later opening replays the stored states.
TEST_F(PanelCoreTest, StartUpStatesGoWithTheFirstReplayOnly) {
    const std::filesystem::path boardLink = folder / "board";
    for (const bool presentAtStart : {true, false}) {
        SCOPED_TRACE(presentAtStart ? "board present at start" : "board absent at start");
        std::filesystem::remove(boardLink);
        WriteWholeFile(ini, "[Serial]\nCom=" + boardLink.string() +
                                "\n[Output]\nValue=18\n[StartUp]\n2=off\n3=on\n5=restore\n");
        PseudoTerminal board;
        if (presentAtStart)
            std::filesystem::create_symlink(board.SlavePath(), boardLink);
        Make(std::make_unique<TComPort>());
        if (!presentAtStart) {
            ticks->Tick();
            ticks->Tick();
            EXPECT_FALSE(panel->State().linkOpen);
            ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
            EXPECT_EQ(StoredValue(), "18"); // nothing went out, so nothing else is stored
            std::filesystem::create_symlink(board.SlavePath(), boardLink);
        }

        ticks->Tick();
        EXPECT_EQ(board.ReadAtLeast(40), "R1=0sR2=0sR3=1sR4=0sR5=1sR6=0sR7=0sR8=0s");
        EXPECT_EQ(panel->State().relays, 20);
        ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
        EXPECT_EQ(StoredValue(), "20");

        panel->On(2);
        EXPECT_EQ(board.ReadAtLeast(5), "R2=1s");
        board.Unplug();
        PseudoTerminal again;
        std::filesystem::remove(boardLink);
        std::filesystem::create_symlink(again.SlavePath(), boardLink);
        ticks->Tick(); // the gone board is noticed
        ticks->Tick(); // and the new one opened
        EXPECT_EQ(again.ReadAtLeast(40), "R1=0sR2=1sR3=1sR4=0sR5=1sR6=0sR7=0sR8=0s");
        EXPECT_TRUE(reports.empty());
        panel.reset();
    }
}

// The settling pause before the replay is a timer: the tick returns at once with the link
// open, and the replay follows from the event loop.
TEST_F(PanelCoreTest, TheReplayFollowsTheOpeningAfterATimerNotASleep) {
    PseudoTerminal board;
    // Written back in decimal by the refresh, so the file shows whether one has run.
    WriteWholeFile(ini, "[Serial]\nCom=" + board.SlavePath() + "\n[Output]\nValue=$12\n");
    Make(std::make_unique<TComPort>(), {});

    ticks->Tick();
    ASSERT_TRUE(panel->State().linkOpen);
    EXPECT_FALSE(panel->State().relaysShown);
    EXPECT_EQ(board.Drain(), "");
    EXPECT_EQ(StoredValue(), "$12");
    ticks->Tick(); // the link is open: a tick during the pause does nothing
    EXPECT_EQ(board.Drain(), "");

    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->State().relaysShown; }, 10000));
    EXPECT_EQ(board.ReadAtLeast(40), "R1=0sR2=1sR3=0sR4=0sR5=1sR6=0sR7=0sR8=0s");
    ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
    EXPECT_EQ(StoredValue(), "18");
    EXPECT_TRUE(reports.empty());
}

// A close that does not complete leaves the panel as it was, ticking; the port and rate
// are written only once the link is closed.
TEST_F(PanelCoreTest, ClosingClosesTheLinkBeforeWriting) {
    const std::string before = "[Serial]\nCom=COM3\nBaudRate=9600\n\n[Output]\nValue=17\n";
    WriteWholeFile(ini, before);
    auto owned = std::make_unique<FakeSerialLink>();
    FakeSerialLink& link = *owned;
    Make(std::move(owned));
    link.connected = true;
    link.port = "COM9";
    link.baudRate = TBaudRate::br115200;
    std::optional<std::string> seenAtClose;
    link.OnAfterClose = [&] { seenAtClose = ReadWholeFile(ini); };

    panel->Close();

    EXPECT_FALSE(link.connected);
    EXPECT_EQ(link.closes, 1);
    EXPECT_EQ(seenAtClose, before);
    EXPECT_EQ(ReadWholeFile(ini), "[Serial]\nCom=COM9\nBaudRate=115200\n\n[Output]\nValue=17\n");
    EXPECT_FALSE(ticks->Active());
}

TEST_F(PanelCoreTest, AFailedCloseWritesNothingAndKeepsTicking) {
    auto owned = std::make_unique<FakeSerialLink>();
    FakeSerialLink& link = *owned;
    Make(std::move(owned));
    link.connected = true;
    link.failClose = true;
    EXPECT_THROW(panel->Close(), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(ini));

    const std::string before = "[Serial]\nCom=COM3\n";
    WriteWholeFile(ini, before);
    EXPECT_THROW(panel->Close(), std::runtime_error);
    EXPECT_EQ(ReadWholeFile(ini), before);
    EXPECT_TRUE(ticks->Active());
    EXPECT_TRUE(panel->State().linkOpen);
}

// A write that fails leaves the file behind the board. Whoever's change it was, the failure
// stands until a write succeeds, and with the link open (no tick stores anything then) the
// tick after the disk recovers brings the file up to the board: no crash later loses relays.
TEST_F(PanelCoreTest, AFileLeftBehindStandsFailedAndCatchesUpOnTheNextTick) {
    struct Case {
        const char* what;
        bool fromTheBus;
        std::size_t failures;  // writes that fail, from the first switch on
        int ticksStillFailing; // ticks whose retry fails too
        std::size_t reports;   // boxes in all
    };
    const Case cases[] = {
        {"bus switches; the disk recovers before the next tick", true, 3, 0, 0},
        {"bus switches; the disk fails two more ticks", true, 5, 2, 0},
        {"keys; the disk recovers before the next tick", false, 3, 0, 1},
        {"keys; the disk fails one more tick", false, 4, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal board;
        WriteWholeFile(ini, "[Serial]\nCom=" + board.SlavePath() + "\n[Output]\nValue=0\n");
        reports.clear();
        PanelParts parts = HandTickedParts(std::make_unique<TComPort>(), ini, ticks, reports);
        auto gated = std::make_unique<GatedSettingsStore>(std::move(parts.settings));
        GatedSettingsStore& disk = *gated;
        parts.settings = std::move(gated);
        panel = std::make_unique<Panel>(std::move(parts));
        panel->Load();
        ticks->Tick();
        ASSERT_EQ(board.ReadAtLeast(40).size(), 40u);
        ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
        const std::string failure = "Unable to write to " + ini.string() + ": Input/output error";
        disk.FailNext(c.failures, failure);

        std::vector<std::string> answers;
        for (int relay = 1; relay <= 3; ++relay) {
            if (c.fromTheBus) {
                const PanelControl::Outcome outcome =
                    panel->Switch(PanelControl::Operation::On, static_cast<std::uint32_t>(relay));
                ASSERT_EQ(outcome.failure, PanelControl::Failure::None) << outcome.message;
                panel->WhenStored(outcome.store,
                                  [&](const std::string& answer) { answers.push_back(answer); });
            } else {
                panel->On(relay);
            }
            ASSERT_EQ(board.ReadAtLeast(5).size(), 5u);
            ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
        }
        if (c.fromTheBus) {
            EXPECT_EQ(answers, std::vector<std::string>(3, failure));
        }
        // The lamps show what the board was sent; the file is behind, and says why.
        EXPECT_EQ(panel->State().relays, 7);
        EXPECT_EQ(StoredValue(), "0");
        EXPECT_EQ(panel->State().standingFailure, failure);

        for (int tick = 0; tick < c.ticksStillFailing; ++tick) {
            ticks->Tick();
            ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
            EXPECT_EQ(StoredValue(), "0") << "tick " << tick;
            EXPECT_EQ(panel->State().standingFailure, failure) << "tick " << tick;
        }
        ticks->Tick();
        ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
        EXPECT_EQ(StoredValue(), "7");
        EXPECT_EQ(panel->State().standingFailure, "");
        EXPECT_EQ(reports.size(), c.reports);
        // Caught up: the ticks leave the disk alone again.
        const std::size_t arrived = disk.Arrived();
        ticks->Tick();
        ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
        EXPECT_EQ(disk.Arrived(), arrived);
        panel.reset();
    }
}

// The settings file swapped for a link to someone else's file while the panel runs: the store
// is refused and reported once, naming the file, and the file linked to stays as it was; once
// the settings file is back, the next tick brings it up to the board.
TEST_F(PanelCoreTest, ASettingsFileSwappedForALinkIsNotWrittenThrough) {
    PseudoTerminal board;
    WriteWholeFile(ini, "[Serial]\nCom=" + board.SlavePath() + "\n[Output]\nValue=0\n");
    Make(std::make_unique<TComPort>());
    ticks->Tick();
    ASSERT_EQ(board.ReadAtLeast(40).size(), 40u);
    ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
    const std::string saved = ReadWholeFile(ini);
    const std::filesystem::path decoy = folder / "passwd";
    const std::string decoyBytes = "root:x:0:0:root:/root:/bin/bash\n";
    WriteWholeFile(decoy, decoyBytes);
    std::filesystem::remove(ini);
    std::filesystem::create_symlink(decoy, ini);

    panel->On(4);
    ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
    panel->On(5);
    ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
    ticks->Tick();
    ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));

    EXPECT_EQ(board.ReadAtLeast(10), "R4=1sR5=1s");
    EXPECT_EQ(panel->State().relays, 8 + 16);
    EXPECT_EQ(ReadWholeFile(decoy), decoyBytes);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("Unable to write to " + ini.string() + ": ", 0), 0u) << reports[0];
    EXPECT_EQ(panel->State().standingFailure, reports[0]);

    std::filesystem::remove(ini);
    WriteWholeFile(ini, saved);
    ticks->Tick();
    ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
    EXPECT_EQ(StoredValue(), "24");
    EXPECT_EQ(panel->State().standingFailure, "");
    EXPECT_EQ(ReadWholeFile(decoy), decoyBytes);
}

TEST_F(PanelCoreTest, AnUnwritableFileFailsAfterTheLinkIsClosed) {
    ini = folder / "missing" / "TOLVIK.ini";
    auto owned = std::make_unique<FakeSerialLink>();
    FakeSerialLink& link = *owned;
    Make(std::move(owned));
    link.connected = true;
    EXPECT_EQ(FailureOf<EIniFileException>([&] { panel->Close(); }),
              "Unable to write to " + ini.string());
    EXPECT_FALSE(link.connected);
    EXPECT_FALSE(panel->State().linkOpen);
    EXPECT_TRUE(ticks->Active());
}

} // namespace

// A reload reads port, rate and names again, never the relay states: those are what the
// board was sent. A new port is opened by the next tick, with the replay of those states.
TEST_F(PanelCoreTest, AReloadMovesToTheNewPortWithTheStatesTheBoardWasSent) {
    PseudoTerminal first;
    PseudoTerminal second;
    WriteWholeFile(ini, "[Serial]\nCom=" + first.SlavePath() + "\n[Output]\nValue=18\n");
    Make(std::make_unique<TComPort>());
    ticks->Tick();
    ASSERT_EQ(first.ReadAtLeast(40).size(), 40u);
    panel->On(1);
    ASSERT_EQ(first.ReadAtLeast(5), "R1=1s");
    ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));

    // The user's edit: another port and rate, a name, and a stale value the file never held.
    WriteWholeFile(ini, "[Serial]\nCom=" + second.SlavePath() +
                            "\nBaudRate=19200\n[Output]\nValue=0\n[Names]\n4=Pump\n");
    panel->Reload();
    EXPECT_FALSE(panel->State().linkOpen);
    EXPECT_EQ(panel->State().port, second.SlavePath());
    EXPECT_EQ(panel->State().baudRate, TBaudRate::br19200);
    EXPECT_EQ(panel->State().names.at(4), "Pump");
    EXPECT_EQ(panel->State().relays, 19);

    ticks->Tick();
    EXPECT_EQ(second.ReadAtLeast(40), "R1=1sR2=1sR3=0sR4=0sR5=1sR6=0sR7=0sR8=0s");
    EXPECT_EQ(first.Drain(), "");
    ASSERT_TRUE(panel->SettleStores(std::chrono::seconds(20)));
    EXPECT_EQ(StoredValue(), "19");
    EXPECT_TRUE(reports.empty());
}

// With port and rate unchanged the link stays open: nothing is sent again.
TEST_F(PanelCoreTest, AReloadThatChangesOnlyNamesLeavesTheLinkAlone) {
    PseudoTerminal board;
    const std::string serial = "[Serial]\nCom=" + board.SlavePath() + "\n[Output]\nValue=2\n";
    WriteWholeFile(ini, serial);
    Make(std::make_unique<TComPort>());
    ticks->Tick();
    ASSERT_EQ(board.ReadAtLeast(40).size(), 40u);

    WriteWholeFile(ini, serial + "[Names]\n2=Fan\n");
    panel->Reload();
    ticks->Tick();
    EXPECT_TRUE(panel->State().linkOpen);
    EXPECT_EQ(panel->State().names.at(2), "Fan");
    EXPECT_EQ(board.Drain(), "");
}
