// SPDX-License-Identifier: MIT
// The relay states follow the board into the settings file without the window waiting for the
// disk: a held write stands for a slow one.
#include "relays/RelayCommand.h"
#include "tests/app/PanelBusFixture.h"

#include <QDBusPendingCall>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

using PanelStoreTest = PanelFixture;
using PanelBusStoreTest = PanelBusFixture;

constexpr auto Patience = std::chrono::seconds(20);

TEST_F(PanelStoreTest, ABurstOfSwitchesNeverWaitsForTheDiskAndEndsInTheLastState) {
    constexpr int Switches = 1000;
    gateSettings = true;
    StartConnected();
    ASSERT_TRUE(form->SettleStores(Patience));
    const std::size_t before = gate->WrittenValues().size();

    gate->Hold();
    const std::size_t arrived = gate->Arrived();
    for (int n = 0; n < Switches; ++n) {
        PressKey(static_cast<Qt::Key>(Qt::Key_F1 + n % 8));
        if (n == 0) {
            ASSERT_TRUE(gate->AwaitArrivals(arrived + 1));
        }
        if (n % 100 == 99) {
            ASSERT_EQ(board.ReadAtLeast(500).size(), 500u) << n;
        }
    }
    // Every relay was toggled an odd number of times: all on, on the board and the lamps,
    // while the file still waits for its first write of the burst.
    for (int relay = 1; relay <= 8; ++relay)
        EXPECT_EQ(RelayLampColor(relay), Lime) << relay;
    EXPECT_EQ(gate->WrittenValues().size(), before);

    gate->Release();
    EXPECT_EQ(Stored("Output", "Value"), "255");
    // The write that was held, then the last state: the burst in between was coalesced.
    const std::vector<std::string> written = gate->WrittenValues();
    EXPECT_EQ(std::vector<std::string>(written.begin() + static_cast<long>(before), written.end()),
              (std::vector<std::string>{"1", "255"}));
    EXPECT_FALSE(gate->Overdue());
    EXPECT_TRUE(reports.empty());
}

// A failure that repeats every second while the port is absent is shown once, until a write
// succeeds or the failure changes.
TEST_F(PanelStoreTest, AStoreFailureIsReportedOncePerFailingState) {
    WriteSettings("[Serial]\nCom=" + (folder / "absent").string() + "\n[Output]\nValue=4\n");
    Start();
    const auto unwritable = [&] {
        std::filesystem::remove(ini);
        std::filesystem::create_directory(ini);
    };
    const auto writable = [&] {
        std::filesystem::remove(ini);
        WriteSettings("[Output]\nValue=4\n");
    };
    struct Step {
        const char* what;
        std::function<void()> before;
        int ticks;
        std::size_t reports; // in all, afterwards
    };
    const Step steps[] = {
        {"a tick stores", [] {}, 1, 0},
        {"the file turns into a folder", unwritable, 1, 1},
        {"the same failure, tick after tick", [] {}, 3, 1},
        {"a key while the link is closed stores nothing", [&] { PressKey(Qt::Key_F2); }, 0, 1},
        {"writable again", writable, 2, 1},
        {"failing again after a success", unwritable, 2, 2},
    };
    const std::string message = "Unable to write to " + ini.string() + ".";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        for (int n = 0; n < step.ticks; ++n) {
            Tick();
            ASSERT_TRUE(form->SettleStores(Patience));
        }
        ASSERT_EQ(reports.size(), step.reports);
        for (const QString& report : reports)
            EXPECT_EQ(report.toStdString(), message);
    }
    writable();
    Tick();
    EXPECT_EQ(Stored("Output", "Value"), "4");
}

// A close waits for the states on their way to the file, then saves port and rate after them;
// one that cannot wait any longer is refused, as a failed save is, and the window stays.
TEST_F(PanelStoreTest, CloseWaitsForThePendingWriteThenSaves) {
    gateSettings = true;
    StartConnected();
    ASSERT_TRUE(form->SettleStores(Patience));
    const std::size_t before = gate->Writes().size();

    gate->Hold();
    const std::size_t arrived = gate->Arrived();
    PressKey(Qt::Key_F1);
    ASSERT_TRUE(gate->AwaitArrivals(arrived + 1));
    PressKey(Qt::Key_F2);
    EXPECT_EQ(board.ReadAtLeast(10), "R1=1sR2=1s");

    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(link->Connected());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].toStdString(),
              "The relay states are still being written to the settings file: the disk is slow; "
              "close the window again in a moment.");

    // The disk catches up while the close waits for it.
    std::thread disk([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate->Release();
    });
    EXPECT_TRUE(form->close());
    disk.join();
    const std::vector<std::string> writes = gate->Writes();
    EXPECT_EQ(
        std::vector<std::string>(writes.begin() + static_cast<long>(before), writes.end()),
        (std::vector<std::string>{"Output/Value=1", "Output/Value=3",
                                  "Serial/Com=" + board.SlavePath(), "Serial/BaudRate=9600"}));
    EXPECT_EQ(IniFile(ini).ReadString("Output", "Value", "<missing>"), "3");
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FALSE(gate->Overdue());
}

// A remote caller's reply waits for its store, while the window goes on serving; a store that
// fails comes back as StoreFailed, and no box opens.
TEST_F(PanelBusStoreTest, TheReplyWaitsForTheStoreAndCarriesItsFailure) {
    struct Case {
        const char* what;
        bool folderInTheWay;
        std::string error; // empty: a plain reply
    };
    const Case cases[] = {
        {"written", false, ""},
        {"the file turned into a folder", true,
         "org.tolvik.Panel1.Error.StoreFailed: Unable to write to " + ini.string()},
    };
    gateSettings = true;
    StartConnected();
    Publish();
    int relay = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++relay;
        ASSERT_TRUE(form->SettleStores(Patience));
        gate->Hold();
        const std::size_t arrived = gate->Arrived();
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, QString::fromLatin1(bus::ObjectPath),
                                           QString::fromLatin1(bus::Interface), "On");
        call << static_cast<uint>(relay);
        QDBusPendingCall pending = Client().asyncCall(call);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Arrived() > arrived; }, 10000));
        EXPECT_EQ(board.ReadAtLeast(5), RelayCommand(relay, true));

        // The window answers other calls meanwhile.
        QDBusMessage get = QDBusMessage::createMethodCall(
            service, QString::fromLatin1(bus::ObjectPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QString::fromLatin1(bus::Interface) << QStringLiteral("Relays");
        QDBusPendingCall property = Client().asyncCall(get);
        ASSERT_TRUE(QTest::qWaitFor([&] { return property.isFinished(); }, 10000));
        EXPECT_EQ(property.reply().type(), QDBusMessage::ReplyMessage);
        EXPECT_FALSE(pending.isFinished()) << "replied before the store was done";

        if (c.folderInTheWay) {
            std::filesystem::remove(ini);
            std::filesystem::create_directory(ini);
        }
        gate->Release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000)) << "no reply";
        const QDBusMessage reply = pending.reply();
        if (c.error.empty()) {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                << reply.errorMessage().toStdString();
        } else {
            EXPECT_EQ((reply.errorName() + ": " + reply.errorMessage()).toStdString(), c.error);
        }
    }
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(gate->Overdue());
}

} // namespace
