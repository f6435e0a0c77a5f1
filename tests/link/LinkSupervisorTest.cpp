// SPDX-License-Identifier: MIT
#include "link/LinkSupervisor.h"

#include "link/EComPort.h"
#include "link/TComPort.h"
#include "tests/link/FakeTerminal.h"
#include "tests/link/SupervisedFakeLink.h"
#include "tests/support/FailureOf.h"
#include "tests/support/Recorders.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

using namespace tolvik;
using namespace tolvik::testing;
using namespace std::chrono_literals;

namespace {

const std::string ReplayOf2And5 = "R1=0sR2=1sR3=0sR4=0sR5=1sR6=0sR7=0sR8=0s";

// The supervisor over a real TComPort on a fake device, wired as the window wires it.
class LinkSupervisorTest : public ::testing::Test, protected SupervisedFakeLink {
protected:
    // The pause is recorded, and what follows it runs at once.
    LinkSupervisorTest()
        : SupervisedFakeLink(
              [this](std::chrono::milliseconds d, const std::function<void()>& then) {
                  sleeps.push_back(d);
                  then();
              }) {}
    // Built after the base that is handed the lambda, so the pause may run only once the fixture
    // is complete; here that is at a tick.
    std::vector<std::chrono::milliseconds> sleeps;

    void SetUp() override {
        bank.RelayState[2] = 1;
        bank.RelayState[5] = 1;
    }

    // Opens the link and forgets what the opening itself sent, stored, slept and painted, so a
    // test sees just what follows. openedPaths, writeTimeouts and modemLines are kept, which is
    // why later checks still count this first opening.
    void OpenByTick() {
        supervisor.Tick();
        ASSERT_TRUE(port.Connected());
        device.received.clear();
        store.stored.clear();
        sleeps.clear();
        linkLamp.paints.clear();
        relayLamps.paints = 0;
    }
};

TEST_F(LinkSupervisorTest, ATickOpensAClosedLinkWaitsReplaysAndRefreshes) {
    supervisor.Tick();

    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(device.modemLines, (std::vector<std::pair<ModemLine, bool>>{
                                     {ModemLine::DTR, true}, {ModemLine::RTS, false}}));
    EXPECT_EQ(linkLamp.paints, std::vector<bool>{true});
    // The pause lies between the opening and the replay; recording it keeps the test from really
    // waiting.
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{100ms});
    EXPECT_EQ(device.received, ReplayOf2And5);
    // Relay n is bit n-1, so relays 2 and 5 give 2 + 16 = 18.
    EXPECT_EQ(store.stored, std::vector<std::uint8_t>{18});
    EXPECT_TRUE(relayLamps.on[5]);
}

TEST_F(LinkSupervisorTest, AFailedOpeningIsSilentAndStillRefreshesEveryTick) {
    device.openError = ENOENT;
    EXPECT_NO_THROW(supervisor.Tick());
    EXPECT_NO_THROW(supervisor.Tick());

    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(device.received.empty());
    EXPECT_TRUE(linkLamp.paints.empty());
    EXPECT_EQ(device.openedPaths.size(), 2u);
    EXPECT_EQ(store.stored, (std::vector<std::uint8_t>{18, 18}));
    // A refresh paints all eight relay lamps, and two failed ticks make 16.
    EXPECT_EQ(relayLamps.paints, 16);
}

TEST_F(LinkSupervisorTest, ALineSettingFailureIsSilentAndLeavesTheLinkClosed) {
    device.configureError = EINVAL;
    EXPECT_NO_THROW(supervisor.Tick());
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(device.received.empty());
    EXPECT_EQ(store.stored.size(), 1u);
}

TEST_F(LinkSupervisorTest, ARateTheDeviceRefusesIsSilentAndLeavesTheLinkClosed) {
    // 256000 is above this clock, so the fake's Configure answers 0 but leaves the line at 9600.
    // The refusal shows only when the speed is read back, and the device, open by then, has to be
    // closed again.
    device.clockRate = 115200;
    port.SetBaudRate(TBaudRate::br256000);
    EXPECT_NO_THROW(supervisor.Tick());
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(device.open);
    EXPECT_TRUE(device.received.empty());
    EXPECT_TRUE(linkLamp.paints.empty());
    ASSERT_TRUE(port.LastOpenFailure());
    EXPECT_EQ(port.LastOpenFailure()->refusedRate, 256000);
}

// The link is open whatever its control lines do, so its lamp says open.
TEST_F(LinkSupervisorTest, AControlLineFailureLeavesTheLinkOpenTheLampGreenAndStillReplays) {
    for (ModemLine failing : {ModemLine::DTR, ModemLine::RTS}) {
        SCOPED_TRACE(failing == ModemLine::DTR ? "DTR" : "RTS");
        // The second round starts with the link left open by the first. It has to be closed before
        // the state is reset, or the tick would find an open link and do nothing.
        port.SetConnected(false);
        device = FakeTerminalState{};
        (failing == ModemLine::DTR ? device.dtrError : device.rtsError) = EIO;
        // The close above may have painted the lamp, and the reset of the device does not touch
        // the recorders.
        linkLamp.paints.clear();
        sleeps.clear();

        EXPECT_NO_THROW(supervisor.Tick());

        EXPECT_TRUE(port.Connected());
        EXPECT_EQ(linkLamp.paints, std::vector<bool>{true});
        // A failed control line skips the pause but not the replay, which is still sent in full.
        EXPECT_TRUE(sleeps.empty());
        EXPECT_EQ(device.received, ReplayOf2And5);
    }
}

TEST_F(LinkSupervisorTest, ATickWhileOpenDoesNothingAtAll) {
    OpenByTick();
    supervisor.Tick();

    EXPECT_TRUE(device.received.empty());
    EXPECT_TRUE(store.stored.empty());
    EXPECT_EQ(relayLamps.paints, 0);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(device.openedPaths.size(), 1u);
}

TEST_F(LinkSupervisorTest, AFailedReplayWriteEndsTheTickUncaughtAndTheLinkStaysOpen) {
    // The opening succeeds and the first write of the replay fails, so the exception leaves Tick
    // before the refresh and nothing is stored.
    device.writeError = EPERM;
    EXPECT_EQ(FailureOf<EComPort>([&] { supervisor.Tick(); }),
              "WriteFile function failed (win error code: 1)");
    EXPECT_TRUE(port.Connected());
    EXPECT_TRUE(store.stored.empty());

    device.writeError = 0;
    // The link counts as open now, so this tick sends nothing: a replay that failed is not tried
    // again until the link is reopened.
    supervisor.Tick();
    EXPECT_TRUE(device.received.empty());
}

TEST_F(LinkSupervisorTest, APieceOfACommandClosesTheLinkAndTheNextTickReplaysTheShownStates) {
    OpenByTick();
    // Two of the five bytes of "R3=1s" get through. The board would join such a piece to the next
    // command, so the link is purged and closed instead of staying open as after a write that sent
    // nothing.
    device.takeAtMost = 2;
    EXPECT_THROW(bank.On(3), EComPort);
    EXPECT_EQ(bank.RelayState[3], 0);
    EXPECT_TRUE(store.stored.empty());
    EXPECT_EQ(device.purges, 1);
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(linkLamp.paints, std::vector<bool>{false});

    device.takeAtMost = std::numeric_limits<std::size_t>::max();
    // Drops the "R3" that did arrive, so the comparison below sees the replay alone. Relay 3 is
    // off in it, as the failed command did not change the shown state.
    device.received.clear();
    supervisor.Tick();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(device.received, ReplayOf2And5);
    EXPECT_EQ(store.stored, std::vector<std::uint8_t>{18});
}

TEST_F(LinkSupervisorTest, AStuckLineCostsATickOneTimeOutAndLaterTicksNone) {
    // Nothing is taken, so no piece of a command is on the line and the link may stay open. The
    // first time-out ends the replay: one wait of 1500 ms, not one for each of the eight relays.
    device.takeAtMost = 0;
    EXPECT_THROW(supervisor.Tick(), EComPort);
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(device.writeTimeouts, std::vector<std::chrono::milliseconds>{1500ms});

    supervisor.Tick();
    supervisor.Tick();
    EXPECT_EQ(device.writeTimeouts.size(), 1u);
    EXPECT_EQ(device.openedPaths.size(), 1u);
}

TEST_F(LinkSupervisorTest, AGoneDeviceIsClosedOnOneTickAndReopenedWithTheReplayOnTheNext) {
    OpenByTick();
    device.hungUp = true;
    // A purge of the vanished device would fail as well; the tick must still close the link and
    // let no exception out.
    device.purgeError = EIO;

    supervisor.Tick();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(linkLamp.paints, std::vector<bool>{false});
    // Still the one opening made by OpenByTick: the tick that closes does not reopen, that is left
    // to the next one.
    EXPECT_EQ(device.openedPaths.size(), 1u);
    EXPECT_TRUE(store.stored.empty());

    device.hungUp = false;
    device.purgeError = 0;
    supervisor.Tick();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(device.openedPaths, (std::vector<std::string>{"/dev/COM1", "/dev/COM1"}));
    EXPECT_EQ(linkLamp.paints, (std::vector<bool>{false, true}));
    EXPECT_EQ(device.received, ReplayOf2And5);
}

TEST_F(LinkSupervisorTest, AfterCloseOfAPortChangePaintsRedThenAfterOpenGreenWithoutReplay) {
    OpenByTick();
    // Changing the name on an open link closes and reopens it inside SetPort. The handlers run and
    // repaint the lamp, but the replay and the refresh belong to a tick that opens, so neither
    // happens.
    port.SetPort("ttyUSB1");

    EXPECT_EQ(linkLamp.paints, (std::vector<bool>{false, true}));
    EXPECT_TRUE(device.received.empty());
    EXPECT_TRUE(store.stored.empty());
}

TEST(LinkSupervisorSleepTest, TheDefaultWaitReallySleeps) {
    SupervisedFakeLink link; // no pause given: the real one
    const auto start = std::chrono::steady_clock::now();
    link.supervisor.Tick();
    EXPECT_TRUE(link.port.Connected());
    // Only a lower bound is checked, since a sleep may last longer than asked but not less; the
    // steady clock is not moved by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

} // namespace
