// SPDX-License-Identifier: MIT
// What the link and the relay bank log through the hook the Qt side routes into its categories.
#include "link/EComPort.h"
#include "link/LinkSupervisor.h"
#include "link/TComPort.h"
#include "tests/link/FakeTerminal.h"
#include "tests/link/SupervisedFakeLink.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/NoPause.h"
#include "tests/support/Recorders.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

class LinkLogTest : public ::testing::Test, protected SupervisedFakeLink {
protected:
    LinkLogTest() : SupervisedFakeLink(NoPause) {}
    LogRecorder log;
};

struct OpeningStep {
    const char* name;
    int error; // 0: the port opens
    // A running total over the steps so far, not what this step adds: three ENOENT ticks in a row
    // leave it at 1.
    std::size_t lines;
};

TEST_F(LinkLogTest, AnOpeningFailureIsLoggedOncePerChangeOfItsReason) {
    port.SetPort("ttyUSB7");
    const std::vector<OpeningStep> steps{
        {"absent", ENOENT, 1},      {"still absent", ENOENT, 1}, {"still absent", ENOENT, 1},
        {"not allowed", EACCES, 2}, {"absent again", ENOENT, 3}, {"plugged in", 0, 4},
    };
    for (const OpeningStep& step : steps) {
        SCOPED_TRACE(step.name);
        device.openError = step.error;
        supervisor.Tick();
        // Has to hold before back() below, since an empty log has no last line; ASSERT ends the
        // test here.
        ASSERT_EQ(log.Containing("/dev/ttyUSB7").size(), step.lines);
        const LogRecorder::Line& last = log.Lines().back();
        EXPECT_EQ(last.layer, LogLayer::Link);
        if (step.error != 0) {
            EXPECT_NE(last.text.find(std::strerror(step.error)), std::string::npos) << last.text;
        }
    }
    EXPECT_NE(log.Lines().back().text.find("link open"), std::string::npos);
}

TEST_F(LinkLogTest, EverySwitchAndEveryFailedWriteIsLogged) {
    supervisor.Tick();
    ASSERT_TRUE(port.Connected());
    log.Clear();
    bank.On(3);
    bank.Toggle(3);
    EXPECT_EQ(log.Containing("relay 3").size(), 2u);
    EXPECT_EQ(log.Containing("relay 3 on (R3=1s)").size(), 1u);
    EXPECT_EQ(log.Containing("relay 3 off (R3=0s)").size(), 1u);

    // The five bytes are one command, "R4=1s". A switch is logged once its write has succeeded, so
    // relay 4 must not show up at all.
    device.writeError = EIO;
    EXPECT_THROW(bank.On(4), EComPort);
    const std::vector<std::string> failed = log.Containing("writing 5 bytes to /dev/COM1");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].find(std::strerror(EIO)), std::string::npos) << failed[0];
    EXPECT_TRUE(log.Containing("relay 4").empty());
}

TEST_F(LinkLogTest, ACloseThatDiscardsCommandsSaysTheBoardMayDiffer) {
    supervisor.Tick();
    ASSERT_TRUE(port.Connected());
    log.Clear();
    // With undrained still 0 nothing is lost, so this close stays quiet.
    port.SetConnected(false);
    EXPECT_TRUE(log.Lines().empty());

    // Reopening logs too and the log is not cleared again, so the loss is looked up by its text.
    // 15 bytes are three commands of five.
    supervisor.Tick();
    device.undrained = 15;
    port.SetConnected(false);
    const std::vector<std::string> lost = log.Containing("15 queued bytes");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_NE(lost[0].find("/dev/COM1"), std::string::npos);
    EXPECT_NE(lost[0].find("replay"), std::string::npos);
}

TEST_F(LinkLogTest, AFailedCloseAtTheEndIsLoggedInsteadOfSwallowed) {
    // A second port on the same device state; the fixture's own port stays closed here. Held by
    // pointer so that the test picks the moment of its destruction.
    auto owned = std::make_unique<TComPort>(std::make_unique<FakeTerminal>(device));
    owned->SetConnected(true);
    device.undrained = 5;
    device.purgeError = EPERM;
    // The destructor closes the open port, and the purge answers EPERM. An exception must not
    // leave a destructor, so the log is where the failure shows.
    owned.reset();
    const std::vector<std::string> lines = log.Containing("closing /dev/COM1 at the end failed");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("PurgeComm function failed"), std::string::npos) << lines[0];
}

} // namespace
