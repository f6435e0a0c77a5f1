// SPDX-License-Identifier: MIT
#include "link/EComPort.h"
#include "link/PosixTerminal.h"
#include "link/TComPort.h"
#include "tests/link/TickCost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FailureOf.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <termios.h>

using namespace tolvik;
using namespace tolvik::testing;
using namespace std::chrono_literals;

namespace {

// Checks that the link leaves a serial device alone while another process has it open, and that it
// names that process. A child running sleep holds a pseudo-terminal open, and the link reaches the
// same one through a PosixTerminal with its own lock folder. AlwaysSerial stands in for the device
// check where the pseudo-terminal should be treated as a serial port.
bool AlwaysSerial(const struct stat&) {
    return true;
}

// Lock files go to a folder of the test's own; the pseudo-terminal counts as a real serial
// device when `serial`.
PortChecks Checks(const TempFolder& locks, bool serial) {
    PortChecks checks{{locks.path()}};
    // Otherwise the default check stays, under which a pseudo-terminal held by another process may
    // still be opened.
    if (serial)
        checks.isSerialDevice = AlwaysSerial;
    return checks;
}

// Reads through the board's own descriptor, so the link need not be open. EXPECT is used because
// the ASSERT macros cannot return from a function that yields a value.
termios LineSettings(const PseudoTerminal& board) {
    termios line{};
    EXPECT_EQ(tcgetattr(board.SlaveFd(), &line), 0);
    return line;
}

struct HolderCase {
    std::string what;
    bool anotherHolds;
    bool serial;
    bool refused;
};

TEST(DeviceHolderTest, ASerialDeviceAnotherProcessHoldsIsLeftAloneAndOnlyOthersCount) {
    // This process keeps the terminal open itself throughout (the board's side).
    const std::vector<HolderCase> cases{
        {"another process holds a serial device", true, true, true},
        {"only we hold a serial device", false, true, false},
        {"another process holds a pseudo-terminal, as socat does", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own lock folder and terminal, so nothing held in one row can refuse
        // the next.
        TempFolder locks;
        PseudoTerminal board{{.kernelSettings = true, .keepSlaveOpen = true}};
        // Another program, a real sleep, holds the device open as a terminal program would.
        std::optional<ChildProcess> other;
        if (c.anotherHolds)
            other.emplace(ChildProcess::Options{.command = {"/bin/sleep", "60"},
                                                .holdOpen = board.SlavePath()});
        TComPort port{std::make_unique<PosixTerminal>(Checks(locks, c.serial))};
        port.SetPort(board.SlavePath());
        // Taken before the attempt, to be compared with the settings after the refusal.
        const termios before = LineSettings(board);

        if (!c.refused) {
            EXPECT_NO_THROW(port.SetConnected(true));
            EXPECT_TRUE(port.Connected());
            continue;
        }
        EXPECT_EQ(FailureOf<EComPort>([&] { port.SetConnected(true); }),
                  "Unable to open com port (win error code: 16)");
        const std::optional<OpenFailure> why = port.LastOpenFailure();
        ASSERT_TRUE(why);
        EXPECT_EQ(why->error, EBUSY);
        EXPECT_EQ(why->holderName, "sleep");
        // This process has the terminal open too, so the pid shows that the link reports the other
        // holder and not itself.
        EXPECT_EQ(why->holderPid, other->Pid());
        const termios after = LineSettings(board);
        // Comparing the whole structure catches a change to any flag, control character or speed,
        // so the refusal must come before the line is configured.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the line was configured";
        EXPECT_EQ(board.Read(1, 50ms), "");

        // Once the holder has ended, the same link must open without being built anew.
        other->Stop();
        EXPECT_NO_THROW(port.SetConnected(true));
        EXPECT_TRUE(port.Connected());
    }
}

TEST(DeviceHolderTest, TicksAgainstAHeldDeviceAreSilentAndCheap) {
    TempFolder locks;
    PseudoTerminal board{{.kernelSettings = true, .keepSlaveOpen = true}};
    ChildProcess other({.command = {"/bin/sleep", "60"}, .holdOpen = board.SlavePath()});
    TComPort port{std::make_unique<PosixTerminal>(Checks(locks, true))};
    port.SetPort(board.SlavePath());

    // Each of the 500 ticks meets the held device; none may raise or repaint the lamp.
    const TickCost cost = MeasureTicks(port, 500);
    EXPECT_EQ(cost.raised, 0);
    EXPECT_EQ(cost.lampPaints, 0u);
    EXPECT_FALSE(port.Connected());
    // Silent does not mean unnoticed: the failure and its holder are still on record after the
    // ticks.
    ASSERT_TRUE(port.LastOpenFailure());
    EXPECT_EQ(port.LastOpenFailure()->holderPid, other.Pid());
    PrintTickCost("ticks against a pseudo-terminal held elsewhere, checked as a serial device",
                  cost);
}

} // namespace
