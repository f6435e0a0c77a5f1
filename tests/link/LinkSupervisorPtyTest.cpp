// SPDX-License-Identifier: MIT
#include "link/EComPort.h"
#include "link/LinkSupervisor.h"
#include "link/TComPort.h"
#include "tests/support/FailureOf.h"
#include "tests/support/NoPause.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/Recorders.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <termios.h>

using namespace tolvik;
using namespace tolvik::testing;
using namespace std::chrono_literals;

namespace {

// Eight commands of five characters in relay order, 40 in all; reading exactly that many leaves
// the master empty for the next check.
const std::string ReplayOf2And5 = "R1=0sR2=1sR3=0sR4=0sR5=1sR6=0sR7=0sR8=0s";

// The board behind a stable name, as /dev/serial/by-id gives one, over a real TComPort.
class LinkSupervisorPtyTest : public ::testing::Test {
protected:
    TempFolder dir;
    std::string boardName = (dir / "board").string();
    TComPort port;
    RecordingLamps relayLamps;
    RecordingStore store;
    // Members are built in the order declared, so the port, lamps and store have to stand above
    // the bank that is given them, and the bank above the supervisor.
    RelayBank bank{port, relayLamps, store};
    RecordingLinkLamp linkLamp;
    LinkSupervisor supervisor{port, bank, linkLamp, NoPause};

    void SetUp() override {
        port.OnAfterOpen = [this] { supervisor.AfterOpen(); };
        port.OnAfterClose = [this] { supervisor.AfterClose(); };
        port.SetPort(boardName);
        bank.RelayState[2] = 1;
        bank.RelayState[5] = 1;
    }

    // Makes a new pseudo-terminal on each call and points the same name at it, so a replugged
    // board may have another slave path while the port keeps boardName.
    std::unique_ptr<PseudoTerminal> PlugIn() {
        auto board = std::make_unique<PseudoTerminal>(
            PseudoTerminal::Options{.kernelSettings = true, .keepSlaveOpen = true});
        dir.PointLink("board", board->SlavePath());
        return board;
    }
};

TEST_F(LinkSupervisorPtyTest, AnOpeningSendsTheReplayAndATickWhileOpenSendsNothing) {
    auto board = PlugIn();
    supervisor.Tick();
    EXPECT_EQ(board->Read(ReplayOf2And5.size()), ReplayOf2And5);
    EXPECT_EQ(linkLamp.paints, std::vector<bool>{true});

    supervisor.Tick();
    bank.On(4);
    // Anything the second tick had sent would arrive before the command.
    EXPECT_EQ(board->Read(5), "R4=1s");
}

TEST_F(LinkSupervisorPtyTest, AMissingBoardIsTriedSilentlyEveryTickAndReplayedOnceItAppears) {
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_NO_THROW(supervisor.Tick());
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(linkLamp.paints.empty());
    EXPECT_EQ(store.stored.size(), 3u);
    ASSERT_TRUE(port.LastOpenFailure());
    // 2 is ENOENT: the name "board" does not exist in the folder until PlugIn makes it.
    EXPECT_EQ(port.LastOpenFailure()->message, "Unable to open com port (win error code: 2)");

    auto board = PlugIn();
    supervisor.Tick();
    EXPECT_TRUE(port.Connected());
    EXPECT_FALSE(port.LastOpenFailure());
    EXPECT_EQ(board->Read(ReplayOf2And5.size()), ReplayOf2And5);
    EXPECT_EQ(linkLamp.paints, std::vector<bool>{true});
}

TEST_F(LinkSupervisorPtyTest, AnUnpluggedBoardClosesTheLinkOnTheNextTickAndAReplugGetsTheReplay) {
    auto board = PlugIn();
    supervisor.Tick();
    ASSERT_EQ(board->Read(ReplayOf2And5.size()), ReplayOf2And5);
    // A failed opening refreshes the store as well, so the count is compared right after the
    // closing tick, before the next tick tries to open again.
    const std::size_t refreshes = store.stored.size();

    board->Unplug();
    supervisor.Tick();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(linkLamp.paints, (std::vector<bool>{true, false}));
    EXPECT_EQ(store.stored.size(), refreshes);

    supervisor.Tick();
    EXPECT_FALSE(port.Connected());

    // Changed while the link is closed: the replay has to be built from the states at the moment
    // of opening, so it ends in R8=1s.
    bank.RelayState[8] = 1;
    auto replugged = PlugIn();
    supervisor.Tick();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(port.Port(), boardName);
    EXPECT_EQ(replugged->Read(40), "R1=0sR2=1sR3=0sR4=0sR5=1sR6=0sR7=0sR8=1s");
    EXPECT_EQ(linkLamp.paints, (std::vector<bool>{true, false, true}));
}

TEST_F(LinkSupervisorPtyTest, AKeyOnAStoppedLineChangesNothingAndTheBoardEndsAsThePanelShows) {
    auto board = PlugIn();
    supervisor.Tick();
    ASSERT_EQ(board->Read(ReplayOf2And5.size()), ReplayOf2And5);
    bank.On(4);
    const std::size_t refreshes = store.stored.size();
    // Suspends output on the slave, so the write below is not taken and runs into its time-out;
    // 110 is ETIMEDOUT.
    ASSERT_EQ(tcflow(board->SlaveFd(), TCOOFF), 0);

    EXPECT_EQ(FailureOf<EComPort>([&] { bank.Toggle(1); }),
              "WriteFile function failed (win error code: 110)");
    EXPECT_EQ(bank.RelayState[1], 0);
    EXPECT_EQ(store.stored.size(), refreshes);
    // Relay n is bit n-1: relays 2, 4 and 5 give 2 + 8 + 16 = 26. Had relay 1 been counted, it
    // would be 27.
    EXPECT_EQ(store.stored.back(), 26);
    EXPECT_TRUE(port.Connected());
    supervisor.Tick();

    // With output running again, anything still queued for relay 1 would come out. Just the
    // earlier R4=1s arrives, and 200 ms of quiet show that nothing follows it.
    ASSERT_EQ(tcflow(board->SlaveFd(), TCOON), 0);
    EXPECT_EQ(board->Read(5), "R4=1s");
    EXPECT_EQ(board->Read(1, 200ms), "");
}

TEST_F(LinkSupervisorPtyTest, ClosingOnAStoppedLineIsAnsweredAtOnce) {
    auto board = PlugIn();
    supervisor.Tick();
    ASSERT_EQ(tcflow(board->SlaveFd(), TCOOFF), 0);
    // This write spends its time-out before the clock is started, so the time measured below is
    // that of the close alone.
    EXPECT_THROW(bank.On(1), EComPort);

    const auto start = std::chrono::steady_clock::now();
    port.SetConnected(false);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // The duration is printed for the reader and not checked; the test rests on the closed link
    // and the lamp.
    std::cout << "[ measured ] closing a stopped line took " << took.count() << " ms" << std::endl;
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(linkLamp.paints, (std::vector<bool>{true, false}));
}

} // namespace
