// SPDX-License-Identifier: MIT
// The real program ended by a signal, whatever is on screen.
#include "app/process/PanelLock.h"
#include "link/TComPort.h"
#include "tests/e2e/PanelWindow.h"
#include "tests/e2e/Polling.h"
#include "tests/e2e/RealPanelFixture.h"
#include "tests/e2e/ReplayOf.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

class TerminationTest : public RealPanelFixture {
protected:
    void SetUp() override {
        RealPanelFixture::SetUp();
        ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
        WriteSettings(18);
        board_ = PlugIn("board.log");
    }

    // Whether a box captioned as the program's reports stands on the screen.
    bool BoxShows() const {
        const CommandResult found =
            RunCommand({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^tolvik$"},
                       {screen_.EnvironmentEntry()});
        return std::strtoul(found.output.c_str(), nullptr, 10) != 0;
    }

    fs::path runtime_ = folder_ / "run";
    std::unique_ptr<BoardSimulator> board_;
};

TEST_F(TerminationTest, SigtermEndsThePanelWithABoxUpAndReleasesPortAndLock) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        WriteSettings(18);
        PanelWindow panel(screen_, program_, folder_ / "panel.log",
                          {"XDG_RUNTIME_DIR=" + runtime_.string()});
        ASSERT_TRUE(panel.FindWindow());
        ASSERT_TRUE(PollUntil([&] {
            const std::vector<std::string> received = board_->Received();
            return received.size() >= 8 &&
                   std::vector<std::string>(received.end() - 8, received.end()) == ReplayOf(18);
        })) << board_->Log();

        // The settings file replaced by a folder: the next store fails, in a box.
        fs::remove(settings_);
        fs::create_directory(settings_);
        panel.PressKeys("F1");
        ASSERT_TRUE(PollUntil([&] { return BoxShows(); })) << ReadWholeFile(folder_ / "panel.log");

        ASSERT_EQ(::kill(panel.Pid(), signal), 0);
        const std::optional<int> status = panel.WaitForExit(std::chrono::seconds(10));
        ASSERT_TRUE(status) << "the panel did not end with its box up";
        EXPECT_EQ(*status, 0);

        // The port is free for the next program, and so is the panel's lock.
        TComPort port;
        port.SetPort(boardLink_.string());
        EXPECT_NO_THROW(port.SetConnected(true));
        EXPECT_TRUE(port.Connected());
        port.SetConnected(false);
        EXPECT_EQ(PanelLock(settings_, PanelLock::Mode::Window, runtime_).State(),
                  PanelLock::Outcome::Taken);
        fs::remove(settings_);
    }
}

} // namespace
} // namespace tolvik::testing
