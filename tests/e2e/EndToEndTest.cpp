// SPDX-License-Identifier: MIT
#include "tests/e2e/IniSnapshot.h"
#include "tests/e2e/PanelLayout.h"
#include "tests/e2e/PanelWindow.h"
#include "tests/e2e/Polling.h"
#include "tests/e2e/RealPanelFixture.h"
#include "tests/e2e/ReplayOf.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

void Report(const std::string& what, std::chrono::milliseconds took) {
    std::cout << "[ measured ] " << what << ": " << took.count() << " ms" << std::endl;
}

class EndToEndTest : public RealPanelFixture {
protected:
    // A new simulator on the board path; its log is kept apart from earlier ones.
    BoardSimulator& PlugIn() {
        // The vector holds pointers, so a reference handed out earlier stays valid when another
        // board is added.
        boards_.push_back(RealPanelFixture::PlugIn("board-" + std::to_string(++plugs_) + ".log"));
        return *boards_.back();
    }

    PanelWindow& StartPanel() {
        // The new panel is built before the old one is destroyed, so a test that starts a second
        // one must have ended the first.
        panel_ = std::make_unique<PanelWindow>(screen_, program_, folder_ / "panel.log");
        return *panel_;
    }

    std::optional<std::chrono::milliseconds> UntilLinkLamp(Rgb colour) {
        // A pixel that cannot be read equals no colour, so the polling simply goes on.
        return PollUntil([&] { return panel_->Pixel(LinkLamp) == colour; });
    }

    std::string LinkLampColour() {
        const auto colour = panel_->Pixel(LinkLamp);
        return colour ? ::testing::PrintToString(*colour) : "unreadable";
    }

    std::optional<std::chrono::milliseconds> UntilReceived(const BoardSimulator& board,
                                                           const std::vector<std::string>& all) {
        // Only the count is compared: a wrong or surplus entry ends the wait too. Tests that care
        // about content or order compare Received() with the full list afterwards.
        return PollUntil([&] { return board.Received().size() >= all.size(); });
    }

    std::vector<std::unique_ptr<BoardSimulator>> boards_;
    int plugs_ = 0; // counts on when boards_ is cleared
    // Declared after boards_, so it is destroyed first and the panel goes while its board is still
    // there.
    std::unique_ptr<PanelWindow> panel_;
};

// Two panels in a task bar are told apart: the window names its program and carries its icon
// for the window manager.
TEST_F(EndToEndTest, TheWindowNamesItsProgramAndCarriesItsIcon) {
    StartPanel();
    ASSERT_TRUE(panel_->FindWindow());
    // The icon follows the window a moment later, once the window is on screen.
    CommandResult properties;
    // The result of the wait is ignored on purpose: the checks below judge the last output and
    // show it on failure.
    PollUntil([&] {
        properties = RunCommand(
            {"/usr/bin/xprop", "-id", std::to_string(panel_->Window()), "WM_CLASS", "_NET_WM_ICON"},
            {screen_.EnvironmentEntry()});
        return properties.output.find("_NET_WM_ICON(CARDINAL) = \tIcon (") != std::string::npos;
    });
    ASSERT_EQ(properties.status, 0) << properties.errors;
    EXPECT_NE(properties.output.find("WM_CLASS(STRING) = \"tolvik\""), std::string::npos)
        << properties.output;
    // xprop lists an icon by its size, then its pixels.
    EXPECT_NE(properties.output.find("_NET_WM_ICON(CARDINAL) = \tIcon ("), std::string::npos)
        << properties.output.substr(0, 300);
}

TEST_F(EndToEndTest, StoredStatesReachTheBoardOnceThenKeysAndClicksDriveIt) {
    // 18 is 16 + 2, so relays 5 and 2 start on.
    WriteSettings(18);
    BoardSimulator& board = PlugIn();
    PanelWindow& panel = StartPanel();

    const auto replayed = UntilReceived(board, ReplayOf(18));
    ASSERT_TRUE(replayed) << board.Log();
    Report("panel start to replay received (about 1.5 s expected)", *replayed);
    EXPECT_EQ(board.States(), 18);
    ASSERT_TRUE(panel.FindWindow());
    EXPECT_TRUE(UntilLinkLamp(Lime));

    struct Step {
        std::string what;
        std::function<void()> act;
        std::string command;
        int stored;
    };
    // The stored value follows the bits: relay 3 is worth 4, so 18 becomes 22, then 18, then 22
    // again; relay 7 is worth 64, which makes 86. Each step builds on the one before, so their
    // order matters.
    const std::vector<Step> steps{
        {"F3 toggles relay 3 on", [&] { panel.PressKeys("F3"); }, "R3=1s", 22},
        {"Shift+F3 switches it off", [&] { panel.PressKeys("shift+F3"); }, "R3=0s", 18},
        {"Ctrl+F3 switches it on", [&] { panel.PressKeys("ctrl+F3"); }, "R3=1s", 22},
        {"the On button of relay 7", [&] { panel.Click(OnButton(7)); }, "R7=1s", 86},
    };
    // Grows by one command per step, because the board's log keeps everything since it was plugged
    // in.
    std::vector<std::string> expected = ReplayOf(18);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        expected.push_back(step.command);
        EXPECT_TRUE(UntilReceived(board, expected)) << board.Log();
        EXPECT_TRUE(PollUntil([&] { return StoredValue() == std::to_string(step.stored); }))
            << "stored Value " << StoredValue();
    }
    // Ticks come every second; through the next one the open link must stay quiet.
    EXPECT_FALSE(PollUntil([&] { return board.Received().size() > expected.size(); },
                           std::chrono::milliseconds(1200)))
        << board.Log();
    // Exactly one replay and one command per action: nothing repeated, nothing malformed.
    EXPECT_EQ(board.Received(), expected);
    EXPECT_EQ(board.States(), 86);
    for (int relay = 1; relay <= 8; ++relay) {
        // The shift and mask are evaluated before the choice of colour. For relay 3, 86 >> 2 is
        // 21, which is odd, so Lime; for relay 1, 86 is even, so Red.
        EXPECT_EQ(panel.Pixel(RelayLamp(relay)), (86 >> (relay - 1)) & 1 ? Lime : Red)
            << "lamp of relay " << relay;
    }

    // A picture is saved only when the variable names a file; otherwise the test leaves none
    // behind.
    if (const char* screenshot = std::getenv("TOLVIK_SCREENSHOT")) {
        EXPECT_TRUE(panel.SaveScreenshot(screenshot)) << screenshot;
    }
}

TEST_F(EndToEndTest, UnpluggedBoardTurnsTheLinkLampRedAndReplugReplaysTheStates) {
    WriteSettings(5);
    BoardSimulator& first = PlugIn();
    PanelWindow& panel = StartPanel();
    ASSERT_TRUE(UntilReceived(first, ReplayOf(5))) << first.Log();
    ASSERT_TRUE(panel.FindWindow());
    ASSERT_TRUE(UntilLinkLamp(Lime));
    panel.PressKeys("F2");
    std::vector<std::string> before = ReplayOf(5);
    before.push_back("R2=1s");
    ASSERT_TRUE(UntilReceived(first, before)) << first.Log();
    EXPECT_EQ(first.Received(), before);
    // F2 adds relay 2 to the stored 5, giving 7. Waiting until that is in the file settles the
    // value the replay to the second board is compared with.
    ASSERT_TRUE(PollUntil([&] { return StoredValue() == "7"; })) << StoredValue();

    first.Unplug();
    // The lamp has to be seen red before the replug; otherwise the Lime awaited below could be
    // left over from the first link.
    const auto red = UntilLinkLamp(Red);
    ASSERT_TRUE(red) << "link lamp " << LinkLampColour();
    Report("unplug to red link lamp (about 1.5 s expected)", *red);

    BoardSimulator& second = PlugIn();
    // Both conditions must hold in the same poll. Eight entries are one full replay, one for each
    // relay.
    const auto back =
        PollUntil([&] { return panel.Pixel(LinkLamp) == Lime && second.Received().size() >= 8; });
    ASSERT_TRUE(back) << "link lamp " << LinkLampColour() << "\n" << second.Log();
    Report("replug to green link lamp and replay received (about 1.5 s expected)", *back);
    // The second simulator has its own log, so only the replay may be in it, now with relay 2 on
    // as the key left it.
    EXPECT_EQ(second.Received(), ReplayOf(7));
    EXPECT_EQ(second.States(), 7);
}

TEST_F(EndToEndTest, FreshFolderGetsOutputFirstAndSerialWhenTheWindowIsClosed) {
    // No settings are written and no board is plugged in, so whatever the file holds comes from
    // the panel itself.
    PanelWindow& panel = StartPanel();

    const auto written = PollUntil([&] { return fs::exists(settings_); });
    ASSERT_TRUE(written);
    Report("panel start to first settings write", *written);
    // Whole snapshots are compared, so a Serial section written too early would fail here, as
    // would any extra key.
    EXPECT_EQ(ReadIni(settings_), (IniSnapshot{{"Output", {{"Value", "0"}}}}));

    ASSERT_TRUE(panel.FindWindow());
    panel.RequestClose();
    EXPECT_EQ(panel.WaitForExit(Deadline), 0);
    EXPECT_EQ(ReadIni(settings_), (IniSnapshot{{"Serial", {{"Com", "COM1"}, {"BaudRate", "9600"}}},
                                               {"Output", {{"Value", "0"}}}}));
}

// The lock file the panel keeps while it holds the board's pseudo-terminal.
fs::path LockFileOf(const fs::path& device) {
    // The link is resolved to the device behind it: /dev/pts/3 loses "/dev/" and becomes pts_3,
    // giving /run/lock/LCK..pts_3. canonical throws when the path does not exist, so the board
    // must still be plugged in.
    std::string name = fs::canonical(device).string().substr(std::string("/dev/").size());
    std::replace(name.begin(), name.end(), '/', '_');
    return fs::path("/run/lock") / ("LCK.." + name);
}

TEST_F(EndToEndTest, EndingSignalsReleaseThePortAndItsLockAndSaveNothing) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        WriteSettings(5);
        // Taken before the panel starts, so that any rewrite during its run, even of the format
        // alone, shows in the comparison at the end.
        const std::string before = ReadWholeFile(settings_);
        BoardSimulator& board = PlugIn();
        PanelWindow& panel = StartPanel();
        ASSERT_TRUE(UntilReceived(board, ReplayOf(5))) << board.Log();
        // Worked out anew in each round while the link exists, since each simulator may get a
        // different pseudo-terminal.
        const fs::path lock = LockFileOf(boardLink_);
        // The lock must be seen first, or its absence after the exit would prove nothing.
        ASSERT_TRUE(PollUntil([&] { return fs::exists(lock); })) << lock;

        ::kill(panel.Pid(), signal);
        EXPECT_EQ(panel.WaitForExit(Deadline), 0); // ended by its own hand, not by the signal
        EXPECT_FALSE(fs::exists(lock)) << lock;
        // As when the session ends: no close handler, so the port and rate are not saved.
        EXPECT_EQ(ReadWholeFile(settings_), before);
        // All rounds share one link path, so this board has to be gone before the next is plugged
        // in. Clearing the list ends the life of board, while plugs_ counts on and gives the next
        // log a new name.
        board.Unplug();
        boards_.clear();
    }
}

} // namespace
} // namespace tolvik::testing
