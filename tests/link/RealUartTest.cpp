#include "tests/link/RealUart.h"

#include "link/EComPort.h"
#include "link/TComPort.h"
#include "tests/link/LineSpeedProbe.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

class RealUartTest : public ::testing::Test {
protected:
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
    if (uart.BaudBase() != 115200)
        GTEST_SKIP() << "the UART's clock gives " << uart.BaudBase() << ", not 115200";
    const std::vector<UartRateCase> cases{
        {TBaudRate::br256000, false},
        {TBaudRate::br128000, false},
        {TBaudRate::br14400, true},
        {TBaudRate::br115200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BaudRateToStr(c.rate));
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
        try {
            port.SetConnected(true);
            ADD_FAILURE() << "opened";
        } catch (const EComPort& failure) {
            EXPECT_STREQ(failure.what(), "SetCommState function failed (win error code: 22)");
        }
        EXPECT_FALSE(port.Connected());
        ASSERT_TRUE(port.LastOpenFailure());
        EXPECT_EQ(port.LastOpenFailure()->refusedRate, BaudRateBps(c.rate));

        // Released: another link can have it at once.
        TComPort next;
        next.SetPort(RealUart::Path);
        EXPECT_NO_THROW(next.SetConnected(true));
    }
}

} // namespace
