// SPDX-License-Identifier: MIT
#include "link/DevicePath.h"
#include "link/EComPort.h"
#include "link/TComPort.h"
#include "tests/link/FakeTerminal.h"
#include "tests/support/FailureOf.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace tolvik;
using namespace tolvik::testing;
using namespace std::chrono_literals;

namespace {

// Runs TComPort over a FakeTerminal, so that error numbers, hang-ups and partial writes can be
// staged without hardware. A test sets fields of the shared FakeTerminalState, acts on the link,
// then reads from the same object what reached the device. The callbacks append to events, which
// shows what the link announced and in which order. Where a table test opens the link in each row,
// it closes it before the next one, because SetConnected(true) on an open link does nothing.
class ComPortTest : public ::testing::Test {
protected:
    // Declared before the link so that it is destroyed after it: the fake terminal inside the link
    // works on this object. It can also still be inspected once a test has reset the link.
    FakeTerminalState device;
    std::unique_ptr<TComPort> port =
        std::make_unique<TComPort>(std::make_unique<FakeTerminal>(device));
    std::vector<std::string> events;

    void SetUp() override {
        port->OnAfterOpen = [this] { events.push_back("open"); };
        port->OnAfterClose = [this] { events.push_back("close"); };
    }

    // Clears the events of its own opening, so that a test sees only what its next action fires.
    // The device's records are kept: openedPaths and configuredSpeeds still include this opening.
    void OpenOn(const std::string& name) {
        port->SetPort(name);
        port->SetConnected(true);
        events.clear();
    }
};

// A name without a slash gets /dev/ in front, and a slash anywhere leaves it alone, so pts/3 stays
// a relative path.
TEST(DevicePathTest, PlainNamesLiveInDevAndPathsStandAsTheyAre) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"COM1", "/dev/COM1"},
        {"/dev/serial/by-id/usb-FTDI-if00-port0", "/dev/serial/by-id/usb-FTDI-if00-port0"},
        {"pts/3", "pts/3"},
    };
    for (const auto& [port, path] : cases)
        EXPECT_EQ(DevicePath(port), path) << port;
}

// Constructing the link must not touch the device; the values here are the defaults that later
// tests rely on, such as /dev/COM1 as the path.
TEST_F(ComPortTest, StartsClosedOnCom1At9600) {
    EXPECT_FALSE(port->Connected());
    EXPECT_EQ(port->Port(), "COM1");
    EXPECT_EQ(port->BaudRate(), TBaudRate::br9600);
    EXPECT_TRUE(device.openedPaths.empty());
}

TEST_F(ComPortTest, OpeningOpensTheNamedDeviceAtTheChosenRateThenFiresAfterOpen) {
    port->SetPort("ttyUSB1");
    port->SetBaudRate(TBaudRate::brCustom);
    // Replaces the callback from SetUp to check that the link already counts as connected when the
    // event fires.
    port->OnAfterOpen = [this] {
        EXPECT_TRUE(port->Connected());
        events.push_back("open");
    };
    port->SetConnected(true);
    // Opening an open link must do nothing, so the lists below hold one path, one speed and one
    // event. The speed is 9600 because that is what brCustom stands for.
    port->SetConnected(true);

    EXPECT_TRUE(port->Connected());
    EXPECT_EQ(device.openedPaths, std::vector<std::string>{"/dev/ttyUSB1"});
    EXPECT_EQ(device.configuredSpeeds, std::vector<int>{9600});
    EXPECT_EQ(events, std::vector<std::string>{"open"});
}

// An error of 0 lets that step succeed, so a row chooses whether the opening itself or the
// configuring after it fails.
struct OpenFailureCase {
    int openError;
    int configureError;
    std::string message;
    int error;
};

TEST_F(ComPortTest, AFailedOpeningRaisesLeavesTheLinkClosedAndFiresNothing) {
    const std::vector<OpenFailureCase> cases{
        {ENOENT, 0, "Unable to open com port (win error code: 2)", ENOENT},
        {EAGAIN, 0, "Unable to open com port (win error code: 11)", EAGAIN},
        {0, EINVAL, "SetCommState function failed (win error code: 22)", EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Both errors are set in each row, so none is left over from the row before.
        device.openError = c.openError;
        device.configureError = c.configureError;

        EXPECT_EQ(FailureOf<EComPort>([&] { port->SetConnected(true); }), c.message);
        EXPECT_FALSE(port->Connected());
        // Matters most for the configure row: the device was opened by then and has to be released
        // again.
        EXPECT_FALSE(device.open);
        EXPECT_TRUE(events.empty());
        const std::optional<OpenFailure> why = port->LastOpenFailure();
        ASSERT_TRUE(why);
        EXPECT_EQ(why->message, c.message);
        EXPECT_EQ(why->error, c.error);
        EXPECT_EQ(why->device, "/dev/COM1");
    }
}

TEST_F(ComPortTest, AFailedOpeningCarriesWhatTheDeviceFoundOut) {
    device.openError = EBUSY;
    device.refusal = DeviceRefusal{"picocom", 4242, ""};
    EXPECT_EQ(FailureOf<EComPort>([&] { port->SetConnected(true); }),
              "Unable to open com port (win error code: 16)");
    ASSERT_TRUE(port->LastOpenFailure());
    EXPECT_EQ(port->LastOpenFailure()->holderName, "picocom");
    EXPECT_EQ(port->LastOpenFailure()->holderPid, 4242);

    // The second failure must replace the whole record, so the pid 4242 of the first one has to be
    // back at 0.
    device.openError = EACCES;
    device.refusal = DeviceRefusal{"", 0, "dialout"};
    EXPECT_THROW(port->SetConnected(true), EComPort);
    ASSERT_TRUE(port->LastOpenFailure());
    EXPECT_EQ(port->LastOpenFailure()->deviceGroup, "dialout");
    EXPECT_EQ(port->LastOpenFailure()->holderPid, 0);
}

TEST_F(ComPortTest, ASuccessfulOpeningClearsTheLastOpenError) {
    device.openError = ENOENT;
    EXPECT_THROW(port->SetConnected(true), EComPort);
    ASSERT_TRUE(port->LastOpenFailure());

    device.openError = 0;
    port->SetConnected(true);
    EXPECT_FALSE(port->LastOpenFailure());
}

// The callback runs after the opening is complete. Its exception reaches the caller, but the link
// stays open and no opening failure is recorded.
TEST_F(ComPortTest, AFailureInAfterOpenLeavesTheLinkOpenAndIsNoOpeningFailure) {
    port->OnAfterOpen = [] { throw std::runtime_error("lamp"); };
    EXPECT_THROW(port->SetConnected(true), std::runtime_error);
    EXPECT_TRUE(port->Connected());
    EXPECT_FALSE(port->LastOpenFailure());
}

TEST_F(ComPortTest, ClosingReleasesTheDeviceThenFiresAfterClose) {
    OpenOn("ttyS0");
    // Checks the order from inside the callback: the device is released before the event fires, so
    // a handler could open it again.
    port->OnAfterClose = [this] {
        EXPECT_FALSE(port->Connected());
        EXPECT_FALSE(device.open);
        events.push_back("close");
    };
    port->SetConnected(false);
    // Closing a closed link must do nothing, which the single close and the single event confirm.
    port->SetConnected(false);

    EXPECT_FALSE(port->Connected());
    EXPECT_EQ(device.closes, 1);
    EXPECT_EQ(events, std::vector<std::string>{"close"});
}

// The purge error and the hang-up flag are staged separately, because either can show that the
// device is gone.
struct PurgeCase {
    int error;
    bool hungUp;
    bool closes;
};

// EIO, ENXIO and ENODEV count as a lost device, so the close goes through. EPERM keeps the link
// open in the first row, yet closes it in the last one, where the device also reports a hang-up.
TEST_F(ComPortTest, APurgeFailureKeepsTheLinkOpenUnlessTheDeviceIsGone) {
    const std::vector<PurgeCase> cases{
        {EPERM, false, false}, {EBADF, false, false}, {EIO, false, true},
        {ENXIO, false, true},  {ENODEV, false, true}, {EPERM, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "error " << c.error << " hung up " << c.hungUp);
        // Assigns in place, so the fake inside the link sees the fresh state. The link is closed
        // at this point, and no open device is overwritten.
        device = FakeTerminalState{};
        OpenOn("ttyS0");
        // Bytes left in the queue make the close purge; with none left, the purge error would
        // never come up.
        device.undrained = 5;
        device.purgeError = c.error;
        device.hungUp = c.hungUp;

        if (c.closes) {
            EXPECT_NO_THROW(port->SetConnected(false));
            EXPECT_EQ(events, std::vector<std::string>{"close"});
        } else {
            EXPECT_EQ(FailureOf<EComPort>([&] { port->SetConnected(false); }),
                      "PurgeComm function failed (win error code: " + std::to_string(c.error) +
                          ")");
            EXPECT_TRUE(events.empty());
        }
        EXPECT_EQ(port->Connected(), !c.closes);
        EXPECT_EQ(device.open, !c.closes);
        // Clears the staged faults so that a link that stayed open can close before the next row.
        device.purgeError = 0;
        device.hungUp = false;
        port->SetConnected(false);
    }
}

struct DrainCase {
    const char* name;
    std::size_t undrained;
    int drainError;
    bool purges;
};

// A queue that cannot be read is treated like one with bytes left: the close purges once and still
// succeeds.
TEST_F(ComPortTest, AClosePurgesOnlyWhatTheLineCouldNotSendInTime) {
    const std::vector<DrainCase> cases{
        {"all sent", 0, 0, false},
        {"bytes left after the wait", 5, 0, true},
        {"the queue cannot be read", 0, EIO, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device = FakeTerminalState{};
        port->SetBaudRate(TBaudRate::br19200);
        OpenOn("ttyS0");
        device.undrained = c.undrained;
        device.drainError = c.drainError;

        port->SetConnected(false);
        // The drain is given the line's rate in bits per second, here 19200 as set above.
        EXPECT_EQ(device.drainRates, std::vector<int>{19200});
        EXPECT_EQ(device.purges, c.purges ? 1 : 0);
        EXPECT_FALSE(port->Connected());
        EXPECT_EQ(device.closes, 1);
    }
}

TEST_F(ComPortTest, WritesExactlyTheTextWithTheWriteTimeOutForItsLength) {
    OpenOn("ttyS0");
    port->WriteStr("R3=1s");
    port->WriteStr("R");
    EXPECT_EQ(device.received, "R3=1sR");
    // The time-out is 1000 ms plus 100 ms for each byte: five bytes give 1500 ms and one byte
    // gives 1100 ms.
    EXPECT_EQ(device.writeTimeouts, (std::vector<std::chrono::milliseconds>{1500ms, 1100ms}));
}

// The field taken is how many of the command's five bytes the device accepts before the time-out.
struct TimeOutCase {
    std::size_t taken;
    bool discardsAndCloses;
};

TEST_F(ComPortTest, ACommandNotTakenWholeByItsTimeOutFailsAndAPieceOfItClosesTheLink) {
    // Nothing taken: what is queued is whole and stays; a piece: the queue goes, and the link
    // closes so that the next opening replays every state.
    const std::vector<TimeOutCase> cases{{0, false}, {1, true}, {4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.taken << " bytes taken");
        device = FakeTerminalState{};
        OpenOn("ttyS0");
        device.takeAtMost = c.taken;

        EXPECT_EQ(FailureOf<EComPort>([&] { port->WriteStr("R3=1s"); }),
                  "WriteFile function failed (win error code: 110)");
        // With 0 bytes taken there is no purge and the link stays open; with 1 or 4 there is one
        // purge and one close event.
        EXPECT_EQ(device.purges, c.discardsAndCloses ? 1 : 0);
        EXPECT_EQ(port->Connected(), !c.discardsAndCloses);
        EXPECT_EQ(device.open, !c.discardsAndCloses);
        EXPECT_EQ(events, c.discardsAndCloses ? std::vector<std::string>{"close"}
                                              : std::vector<std::string>{});
        port->SetConnected(false);
    }
}

// Error 9 is EBADF, the number for a descriptor that is not open, and no byte may reach the
// device.
TEST_F(ComPortTest, AWriteWhileClosedRaises) {
    EXPECT_EQ(FailureOf<EComPort>([&] { port->WriteStr("R1=1s"); }),
              "WriteFile function failed (win error code: 9)");
    EXPECT_TRUE(device.received.empty());
}

struct WriteFailureCase {
    int error;
    bool deviceGone;
};

// The write raises in each row, but only EIO, ENXIO and ENODEV close the link. After EPERM or
// EINVAL the device is still there and the link stays usable.
TEST_F(ComPortTest, AFailedWriteRaisesAndClosesTheLinkOnlyWhenTheDeviceIsGone) {
    const std::vector<WriteFailureCase> cases{
        {EPERM, false}, {EINVAL, false}, {EIO, true}, {ENXIO, true}, {ENODEV, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "error " << c.error);
        OpenOn("ttyS0");
        device.writeError = c.error;

        EXPECT_EQ(FailureOf<EComPort>([&] { port->WriteStr("R1=1s"); }),
                  "WriteFile function failed (win error code: " + std::to_string(c.error) + ")");
        EXPECT_EQ(port->Connected(), !c.deviceGone);
        EXPECT_EQ(device.open, !c.deviceGone);
        EXPECT_EQ(events,
                  c.deviceGone ? std::vector<std::string>{"close"} : std::vector<std::string>{});
        // This test does not reset the device between rows, so the error is cleared here and the
        // link closed if it is still open.
        device.writeError = 0;
        port->SetConnected(false);
    }
}

struct ModemLineCase {
    int error;
    bool raises;
};

TEST_F(ComPortTest, ControlLinesFailOnlyWhenTheDeviceHasThemAndRefuses) {
    // A pseudo-terminal answers ENOTTY or EINVAL: it has no modem lines, which is fine.
    const std::vector<ModemLineCase> cases{
        {0, false}, {ENOTTY, false}, {EINVAL, false}, {EIO, true}, {EPERM, true},
    };
    OpenOn("ttyS0");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "error " << c.error);
        device.dtrError = c.error;
        device.rtsError = c.error;
        // Keeps the comparison below to the two calls of this row.
        device.modemLines.clear();
        const std::string expected =
            c.raises
                ? "EscapeCommFunction function failed (win error code: " + std::to_string(c.error) +
                      ")"
                : "";

        std::string dtr, rts;
        if (c.raises) {
            dtr = FailureOf<EComPort>([&] { port->SetDTR(true); });
            rts = FailureOf<EComPort>([&] { port->SetRTS(false); });
        } else {
            EXPECT_NO_THROW(port->SetDTR(true));
            EXPECT_NO_THROW(port->SetRTS(false));
        }
        EXPECT_EQ(dtr, expected);
        EXPECT_EQ(rts, expected);
        // Both requests must reach the device in this order, even in the rows where they are
        // refused.
        EXPECT_EQ(device.modemLines, (std::vector<std::pair<ModemLine, bool>>{
                                         {ModemLine::DTR, true}, {ModemLine::RTS, false}}));
        EXPECT_TRUE(port->Connected());
    }
}

TEST_F(ComPortTest, SettingAPortWhileClosedOnlyStoresIt) {
    port->SetPort("ttyACM0");
    EXPECT_EQ(port->Port(), "ttyACM0");
    EXPECT_FALSE(port->Connected());
    EXPECT_TRUE(device.openedPaths.empty());
}

TEST_F(ComPortTest, SettingTheSamePortWhileOpenDoesNothing) {
    OpenOn("ttyACM0");
    port->SetPort("ttyACM0");
    EXPECT_TRUE(events.empty());
    // The one opening on record is that of OpenOn; setting the same name must not close and reopen
    // the device.
    EXPECT_EQ(device.openedPaths.size(), 1u);
}

// The two names differ only in case, yet they are different devices on Linux, so the link has to
// reopen. It sends nothing by itself while doing so.
TEST_F(ComPortTest, SettingAnotherPortWhileOpenClosesAndOpensOnTheNewName) {
    OpenOn("ttyACM0");
    port->SetPort("ttyacm0");
    EXPECT_EQ(events, (std::vector<std::string>{"close", "open"}));
    EXPECT_EQ(device.openedPaths, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyacm0"}));
    EXPECT_TRUE(port->Connected());
    EXPECT_TRUE(device.received.empty());
}

// The old device is closed and the new name stored before the opening fails, so a later attempt
// goes to the new name. Only the close is announced.
TEST_F(ComPortTest, APortChangeThatCannotOpenLeavesTheLinkClosedOnTheNewName) {
    OpenOn("ttyACM0");
    device.openError = ENOENT;
    EXPECT_EQ(FailureOf<EComPort>([&] { port->SetPort("ttyUSB9"); }),
              "Unable to open com port (win error code: 2)");
    EXPECT_FALSE(port->Connected());
    EXPECT_EQ(port->Port(), "ttyUSB9");
    EXPECT_EQ(events, std::vector<std::string>{"close"});
}

// The close comes before the new name is stored. When it fails, the link must still name the
// device it holds open, or its name and its device would disagree.
TEST_F(ComPortTest, APortChangeThatCannotCloseStaysOpenOnTheOldName) {
    OpenOn("ttyACM0");
    device.undrained = 5;
    device.purgeError = EPERM;
    EXPECT_EQ(FailureOf<EComPort>([&] { port->SetPort("ttyUSB9"); }),
              "PurgeComm function failed (win error code: 1)");
    EXPECT_TRUE(port->Connected());
    EXPECT_EQ(port->Port(), "ttyACM0");
    EXPECT_TRUE(events.empty());
}

TEST_F(ComPortTest, ABaudRateIsOnlyStoredAndUsedAtTheNextOpening) {
    port->SetBaudRate(TBaudRate::br256000);
    EXPECT_TRUE(device.configuredSpeeds.empty());
    port->SetConnected(true);
    EXPECT_EQ(device.configuredSpeeds, std::vector<int>{256000});

    port->SetBaudRate(TBaudRate::br110); // open: the line keeps its rate until it reopens
    EXPECT_EQ(port->BaudRate(), TBaudRate::br110);
    EXPECT_EQ(device.configuredSpeeds, std::vector<int>{256000});
    port->SetConnected(false);
    port->SetConnected(true);
    // The rate of 110 shows up only now, after the close and the reopening.
    EXPECT_EQ(device.configuredSpeeds, (std::vector<int>{256000, 110}));
}

struct RateCase {
    TBaudRate rate;
    bool taken;
};

TEST_F(ComPortTest, ARateTheDeviceDoesNotRunFailsTheOpeningAndReleasesTheDevice) {
    // A 16550A's clock: 115200 divided by a whole number, nothing above it.
    device.clockRate = 115200;
    // For example, 115200 / 8 gives 14400 exactly, while the nearest to 56000 is 115200 / 2 =
    // 57600, about 3 percent off, which the opening is expected to accept. 128000 and 256000 lie
    // above the clock.
    const std::vector<RateCase> cases{
        {TBaudRate::br110, true},     {TBaudRate::br9600, true},    {TBaudRate::br14400, true},
        {TBaudRate::br56000, true},   {TBaudRate::br115200, true},  {TBaudRate::brCustom, true},
        {TBaudRate::br128000, false}, {TBaudRate::br256000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BaudRateToStr(c.rate));
        // Puts the line back to 9600, so that the rate of an earlier row is not what this row
        // starts from.
        device.lineRate = 9600;
        port->SetBaudRate(c.rate);
        if (c.taken) {
            EXPECT_NO_THROW(port->SetConnected(true));
            EXPECT_FALSE(port->LastOpenFailure());
            EXPECT_EQ(events, std::vector<std::string>{"open"});
            port->SetConnected(false);
            // Closing has just added a close event, and later rows expect the list to start empty.
            events.clear();
            continue;
        }
        EXPECT_EQ(FailureOf<EComPort>([&] { port->SetConnected(true); }),
                  "SetCommState function failed (win error code: 22)");
        EXPECT_FALSE(port->Connected());
        EXPECT_FALSE(device.open);
        EXPECT_TRUE(events.empty());
        const std::optional<OpenFailure> why = port->LastOpenFailure();
        ASSERT_TRUE(why);
        EXPECT_EQ(why->error, EINVAL);
        // The failure names the refused rate, so 128000 or 256000 here, which tells it apart from
        // other configuring errors.
        EXPECT_EQ(why->refusedRate, BaudRateBps(c.rate));
    }
}

// If the speed cannot be read back, nothing proves that the rate was refused. The opening still
// fails and releases the device, but refusedRate stays 0.
TEST_F(ComPortTest, ALineSpeedThatCannotBeReadBackFailsTheOpeningWithoutNamingARate) {
    device.readSpeedError = EIO;
    EXPECT_EQ(FailureOf<EComPort>([&] { port->SetConnected(true); }),
              "SetCommState function failed (win error code: 5)");
    EXPECT_FALSE(device.open);
    ASSERT_TRUE(port->LastOpenFailure());
    EXPECT_EQ(port->LastOpenFailure()->refusedRate, 0);
}

TEST_F(ComPortTest, ClosesOnlyWhenTheDeviceIsGone) {
    OpenOn("ttyUSB0");
    port->CloseIfDeviceGone();
    EXPECT_TRUE(port->Connected());
    EXPECT_TRUE(events.empty());

    // The hang-up flag alone sets this check apart from the one above, which had to leave the link
    // open.
    device.hungUp = true;
    device.purgeError = EIO;
    port->CloseIfDeviceGone();
    EXPECT_FALSE(port->Connected());
    EXPECT_FALSE(device.open);
    EXPECT_EQ(events, std::vector<std::string>{"close"});
}

// An EPERM from the purge makes an ordinary close fail and keeps the link open. A destructor
// cannot leave it like that: it must swallow the failure and still release the device.
TEST_F(ComPortTest, DestroyingAnOpenLinkReleasesTheDeviceEvenWhenThePurgeFails) {
    OpenOn("ttyUSB0");
    device.undrained = 5;
    device.purgeError = EPERM;
    EXPECT_NO_THROW(port.reset());
    EXPECT_FALSE(device.open);
    EXPECT_EQ(device.closes, 1);
}

} // namespace
