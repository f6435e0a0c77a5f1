// SPDX-License-Identifier: MIT
// A start on a settings file that another panel holds: the real program, on a private bus,
// with the real simulator as the board.
#include "settings/PanelLock.h"
#include "tests/e2e/PanelWindow.h"
#include "tests/e2e/Polling.h"
#include "tests/e2e/RealPanelFixture.h"
#include "tests/e2e/ReplayOf.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/PrivateBus.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

std::string Shown(const CommandResult& result) {
    return "status " + std::to_string(result.status) + "\nstderr: " + result.errors;
}

// Whether the process has a lock file of ours open.
bool HoldsALockFile(pid_t pid) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.filename().string().starts_with("tolvik-") &&
            target.extension() == ".lock")
            return true;
    }
    return false;
}

class SecondStartTest : public RealPanelFixture {
protected:
    void SetUp() override {
        RealPanelFixture::SetUp();
        ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
        WriteSettings(18);
        board_ = PlugIn("board.log");
    }
    void TearDown() override {
        // A panel a test stopped must be able to end.
        for (const pid_t pid : stopped_)
            ::kill(pid, SIGCONT);
    }

    std::vector<std::string> Environment() const {
        return {bus_.EnvironmentEntry(), "XDG_RUNTIME_DIR=" + runtime_.string()};
    }
    std::unique_ptr<PanelWindow> Start(const std::string& log) {
        return std::make_unique<PanelWindow>(screen_, program_, folder_ / log, Environment());
    }
    // The first panel, up with its replay sent, then stopped as a debugger or a hung start
    // would leave it.
    std::unique_ptr<PanelWindow> StoppedFirstPanel() {
        auto first = Start("first.log");
        EXPECT_TRUE(PollUntil([&] { return board_->Received() == ReplayOf(18); })) << board_->Log();
        EXPECT_EQ(::kill(first->Pid(), SIGSTOP), 0);
        stopped_.push_back(first->Pid());
        return first;
    }
    CommandResult SecondStart() {
        std::vector<std::string> environment = Environment();
        environment.push_back(screen_.EnvironmentEntry());
        environment.emplace_back("QT_QPA_PLATFORM=xcb");
        return RunCommand({program_.string()}, environment, std::chrono::seconds(15));
    }
    std::string Running(pid_t pid) const {
        return "TOLVIK already runs for " + settings_.string() + " (pid " + std::to_string(pid) +
               ")";
    }

    fs::path runtime_ = folder_ / "run";
    PrivateBus bus_{folder_.path()};
    std::unique_ptr<BoardSimulator> board_;
    std::vector<pid_t> stopped_;
};

TEST_F(SecondStartTest, AStartBesideAServiceSaysWhichRunsAndTouchesNeitherPortNorFile) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ForkedChild service(
        [&] {
            const PanelLock lock(settings_, PanelLock::Mode::Service, runtime_);
            const char taken = lock.State() == PanelLock::Outcome::Taken ? 'y' : 'n';
            (void)!::write(ready[1], &taken, 1);
            for (;;)
                ::pause();
        },
        {});
    ::close(ready[1]);
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(taken, 'y');
    const std::string before = ReadWholeFile(settings_);

    const CommandResult second = SecondStart();
    EXPECT_EQ(second.status, 0) << Shown(second);
    EXPECT_EQ(second.errors,
              Running(service.Pid()) + " as a service; this start leaves it alone.\n");
    EXPECT_EQ(ReadWholeFile(settings_), before);
    EXPECT_TRUE(board_->Received().empty()) << board_->Log();
}

// The first start holds the lock but will never answer; once it dies, the waiting start runs
// the panel instead of leaving none.
TEST_F(SecondStartTest, AStartWaitingOnAFirstStartThatDiesRunsThePanel) {
    const std::unique_ptr<PanelWindow> first = StoppedFirstPanel();
    const std::unique_ptr<PanelWindow> second = Start("second.log");
    ASSERT_TRUE(PollUntil([&] { return HoldsALockFile(second->Pid()); }));
    ASSERT_EQ(::kill(first->Pid(), SIGKILL), 0);
    // Reaped, as its parent would: until then its port's lock file names a process.
    ASSERT_TRUE(first->WaitForExit(std::chrono::seconds(10)));

    const std::vector<std::string> once = ReplayOf(18);
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_TRUE(PollUntil([&] { return board_->Received() == twice; }))
        << board_->Log() << ReadWholeFile(folder_ / "second.log");
    EXPECT_TRUE(second->FindWindow());
    EXPECT_TRUE(second->Running());
}

TEST_F(SecondStartTest, AStartBesideAPanelThatDoesNotAnswerGivesUpAfterItsFiveSeconds) {
    const std::unique_ptr<PanelWindow> first = StoppedFirstPanel();
    const CommandResult second = SecondStart();
    EXPECT_EQ(second.status, 0) << Shown(second);
    EXPECT_EQ(second.errors, "tolvik: " + Running(first->Pid()) +
                                 ", but it did not answer on the session bus within 5 s.\n");
    EXPECT_EQ(board_->Received(), ReplayOf(18)) << board_->Log();
}

} // namespace
} // namespace tolvik::testing
