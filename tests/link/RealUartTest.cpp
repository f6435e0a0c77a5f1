// SPDX-License-Identifier: MIT
#include "tests/link/RealUart.h"

#include "link/EComPort.h"
#include "link/TComPort.h"
#include "tests/link/LineSpeed.h"
#include "tests/link/TickCost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FailureOf.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

class RealUartTest : public ::testing::Test {
protected:
    // As a member it is built before SetUp and destroyed after the test body, so the turn covers
    // the whole test.
    RealUart uart;

    void SetUp() override {
        if (!uart.Unusable().empty())
            GTEST_SKIP() << uart.Unusable();
    }
};

struct UartRateCase {
    TBaudRate rate;
    bool taken;
};

TEST_F(RealUartTest, ARateTheUartCannotRunFailsTheOpeningAndOneItCanRunsTheLine) {
    // The cases below are chosen for a base of 115200; on a faster clock the two refused rates
    // could be within reach.
    if (uart.BaudBase() != 115200)
        GTEST_SKIP() << "the UART's clock gives " << uart.BaudBase() << ", not 115200";
    // The chip divides its base rate by a whole number: 115200 / 8 gives 14400 and 115200 / 1
    // gives 115200, while 128000 and 256000 lie above the base.
    const std::vector<UartRateCase> cases{
        {TBaudRate::br256000, false},
        {TBaudRate::br128000, false},
        {TBaudRate::br14400, true},
        {TBaudRate::br115200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BaudRateToStr(c.rate));
        // A new port for each case, so a failure kept from an earlier rate cannot satisfy the
        // checks of a later one.
        TComPort port;
        port.SetPort(RealUart::Path);
        port.SetBaudRate(c.rate);
        if (c.taken) {
            port.SetConnected(true);
            // Read from a descriptor of our own, as another program would see the line.
            const int fd = open(RealUart::Path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(ReadLineSpeed(fd).output, static_cast<unsigned>(BaudRateBps(c.rate)));
            close(fd);
            continue;
        }
        EXPECT_EQ(FailureOf<EComPort>([&] { port.SetConnected(true); }),
                  "SetCommState function failed (win error code: 22)");
        EXPECT_FALSE(port.Connected());
        ASSERT_TRUE(port.LastOpenFailure());
        EXPECT_EQ(port.LastOpenFailure()->refusedRate, BaudRateBps(c.rate));

        // Released: another link can have it at once.
        TComPort next;
        next.SetPort(RealUart::Path);
        EXPECT_NO_THROW(next.SetConnected(true));
    }
}

// The line's settings, seen through a descriptor of our own.
termios UartSettings() {
    // Zeroed first, because the caller compares whole structs with memcmp and bytes that tcgetattr
    // leaves alone must match too.
    termios line{};
    const int fd = open(RealUart::Path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(tcgetattr(fd, &line), 0);
    close(fd);
    return line;
}

TEST_F(RealUartTest, AUartAnotherProgramHoldsIsLeftAloneUntilItLetsGo) {
    // Another program, a real sleep, holds the UART open as a terminal program would.
    ChildProcess other({.command = {"/bin/sleep", "60"}, .holdOpen = RealUart::Path});
    const termios before = UartSettings();
    TComPort port;
    port.SetPort(RealUart::Path);

    // This makes 501 attempts, the first and 500 later ones. A refused opening must not escape
    // from Tick, hence no raised ticks.
    const TickCost cost = MeasureTicks(port, 500);
    EXPECT_EQ(cost.raised, 0);
    EXPECT_EQ(cost.lampPaints, 0u);
    EXPECT_FALSE(port.Connected());
    // The failure is kept by the port, so it can still be read although the supervisor inside
    // MeasureTicks is gone.
    const std::optional<OpenFailure> why = port.LastOpenFailure();
    ASSERT_TRUE(why);
    EXPECT_EQ(why->message, "Unable to open com port (win error code: 16)");
    EXPECT_EQ(why->holderName, "sleep");
    EXPECT_EQ(why->holderPid, other.Pid());
    const termios after = UartSettings();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the line was configured";
    PrintTickCost("ticks against /dev/ttyS0 held by another process", cost);

    other.Stop();
    // The same port must recover once the holder has ended. MeasureTicks has cleared both
    // callbacks, so this opening does not call into its destroyed supervisor.
    port.SetConnected(true);
    EXPECT_TRUE(port.Connected());
}

} // namespace
