// SPDX-License-Identifier: MIT
#include "tests/e2e/PanelLayout.h"
#include "tests/e2e/PanelWindow.h"
#include "tests/e2e/Polling.h"
#include "tests/e2e/RealPanelFixture.h"
#include "tests/e2e/ReplayOf.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolvik::testing {
namespace {

using namespace std::chrono_literals;

// Every entry a whole command: the simulator logs anything else by the first word of its
// report, which never looks like one.
std::vector<std::string> NotWhole(const std::vector<std::string>& received) {
    static const std::regex Command("R[1-8]=[01]s");
    std::vector<std::string> broken;
    for (const std::string& entry : received)
        if (!std::regex_match(entry, Command))
            broken.push_back(entry);
    return broken;
}

void Report(const std::string& what, long long figure, const std::string& unit) {
    std::cout << "[ measured ] " << what << ": " << figure << " " << unit << std::endl;
}

class StuckLineTest : public RealPanelFixture {
protected:
    // Panel and board up, the replay of `value` received and the window found.
    BoardSimulator& StartWith(int value) {
        WriteSettings(value);
        board_ = PlugIn("board.log");
        panel_ = std::make_unique<PanelWindow>(screen_, program_, folder_ / "panel.log");
        if (!PollUntil([&] { return board_->Received().size() >= 8; }))
            throw std::runtime_error("no replay arrived:\n" + board_->Log());
        if (!panel_->FindWindow())
            throw std::runtime_error("the panel's window never showed");
        return *board_;
    }

    // Runs xdotool on our screen.
    CommandResult Xdotool(std::vector<std::string> arguments,
                          std::chrono::milliseconds deadline = 10s) {
        arguments.insert(arguments.begin(), "/usr/bin/xdotool");
        return RunCommand(arguments, {screen_.EnvironmentEntry()}, deadline);
    }

    // The message box the program reports a failure in, captioned with the program's name.
    bool ReportShowing() {
        return !Xdotool({"search", "--onlyvisible", "--name", "^tolvik$"}).output.empty();
    }

    void DismissReport() {
        Xdotool({"search", "--onlyvisible", "--name", "^tolvik$", "windowfocus", "--sync", "%1",
                 "key", "Return"});
        ASSERT_TRUE(PollUntil([&] { return !ReportShowing(); }));
    }

    // The board, the stored value and the relay lamps agree on one set of states, and the
    // board got nothing but whole commands.
    void ExpectBoardAsThePanelShows() {
        // The simulator reports a half command only after a quiet second; wait it out.
        std::this_thread::sleep_for(1500ms);
        const std::vector<std::string> received = board_->Received();
        EXPECT_EQ(NotWhole(received), std::vector<std::string>{}) << board_->Log().substr(0, 4000);
        const std::string stored = StoredValue();
        ASSERT_FALSE(stored.empty());
        const int value = std::stoi(stored);
        EXPECT_EQ(board_->States(), value);
        for (int relay = 1; relay <= 8; ++relay)
            EXPECT_EQ(panel_->Pixel(RelayLamp(relay)), (value >> (relay - 1)) & 1 ? Lime : Red)
                << "lamp of relay " << relay;
    }

    std::unique_ptr<BoardSimulator> board_;
    std::unique_ptr<PanelWindow> panel_;
};

TEST_F(StuckLineTest, AKeyOnAStoppedLineFailsChangesNothingAndTheBoardCatchesUpWhole) {
    BoardSimulator& board = StartWith(18);
    ASSERT_EQ(board.Received(), ReplayOf(18));

    // The line's output stops, as behind an adapter that no longer sends.
    const int line = open(boardLink_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(line, 0);
    ASSERT_EQ(tcflow(line, TCOOFF), 0);
    const auto pressed = std::chrono::steady_clock::now();
    panel_->PressKeys("F1");
    const auto reported = PollUntil([&] { return ReportShowing(); });
    ASSERT_TRUE(reported) << "the command counted as sent";
    Report("F1 on a stopped line to the failure's report",
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 pressed)
               .count(),
           "ms");
    EXPECT_EQ(StoredValue(), "18");
    EXPECT_EQ(panel_->Pixel(RelayLamp(1)), Red);

    ASSERT_EQ(tcflow(line, TCOON), 0);
    close(line);
    DismissReport();
    panel_->PressKeys("F2");
    ASSERT_TRUE(PollUntil([&] { return board.Received().size() >= 9; })) << board.Log();
    EXPECT_TRUE(PollUntil([&] { return StoredValue() == "16"; })) << StoredValue();

    std::vector<std::string> expected = ReplayOf(18);
    expected.push_back("R2=0s");
    EXPECT_EQ(board.Received(), expected);
    ExpectBoardAsThePanelShows();
}

TEST_F(StuckLineTest, KeysIntoAFullQueueLeaveOnlyWholeCommandsAndTheBoardEndsAsStored) {
    BoardSimulator& board = StartWith(5);
    const pid_t simulator = board.Pid();
    // The board stops reading: the queue behind the line fills up.
    ASSERT_EQ(kill(simulator, SIGSTOP), 0);

    panel_->PressKeys("F1"); // gives the window the keyboard
    int presses = 1;
    const std::vector<std::string> batch(500, "F1");
    // Every wait below has a bound, and together they stay inside the test's time-out.
    const auto start = std::chrono::steady_clock::now();
    const auto fillingEnds = start + 40s;
    while (!ReportShowing() && presses < 40'000 && std::chrono::steady_clock::now() < fillingEnds) {
        std::vector<std::string> arguments{"key", "--delay", "0"};
        arguments.insert(arguments.end(), batch.begin(), batch.end());
        Xdotool(arguments, 20s);
        presses += static_cast<int>(batch.size());
        // Keys go out faster than the panel takes them: give it a moment to catch up.
        PollUntil([&] { return ReportShowing(); }, 500ms);
    }
    const auto filling = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(PollUntil([&] { return ReportShowing(); }, 20s)) << "no write ever failed";
    Report("F1 presses sent until a write into the full queue failed", presses, "keys");
    Report("time to fill the queue",
           std::chrono::duration_cast<std::chrono::milliseconds>(filling).count(), "ms");
    const std::string storedWhileFull = StoredValue();

    ASSERT_EQ(kill(simulator, SIGCONT), 0);
    DismissReport();
    // Everything queued arrives: the board's log stops growing.
    std::size_t last = 0;
    int quiet = 0;
    for (const auto end = std::chrono::steady_clock::now() + 40s;
         quiet < 5 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(300ms);
        const std::size_t now = board.Received().size();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    ASSERT_EQ(quiet, 5) << "the board never stopped receiving";
    Report("commands the board received", static_cast<long long>(board.Received().size()),
           "commands");
    EXPECT_EQ(StoredValue(), storedWhileFull);
    const std::size_t before = board.Received().size();
    panel_->PressKeys("F3");
    EXPECT_TRUE(PollUntil([&] { return board.Received().size() == before + 1; }));
    ExpectBoardAsThePanelShows();
}

} // namespace
} // namespace tolvik::testing
