// SPDX-License-Identifier: MIT
// A start on a settings file that another panel holds: the real program, on a private bus,
// with the real simulator as the board.
#include "app/process/PanelLock.h"
#include "tests/e2e/PanelWindow.h"
#include "tests/e2e/Polling.h"
#include "tests/e2e/RealPanelFixture.h"
#include "tests/e2e/ReplayOf.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/PrivateBus.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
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
    // A process that holds the lock as a panel of this mode would, until it is killed.
    std::unique_ptr<ForkedChild> LockHolder(PanelLock::Mode mode) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        auto holder = std::make_unique<ForkedChild>(
            [&] {
                const PanelLock lock(settings_, mode, runtime_);
                const char taken = lock.State() == PanelLock::Outcome::Taken ? 'y' : 'n';
                (void)!::write(ready[1], &taken, 1);
                for (;;)
                    ::pause();
            },
            ForkedChild::Options{});
        ::close(ready[1]);
        char taken = 0;
        EXPECT_EQ(::read(ready[0], &taken, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(taken, 'y');
        return holder;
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
    const std::unique_ptr<ForkedChild> service = LockHolder(PanelLock::Mode::Service);
    const std::string before = ReadWholeFile(settings_);

    const CommandResult second = SecondStart();
    EXPECT_EQ(second.status, 0) << Shown(second);
    EXPECT_EQ(second.errors,
              Running(service->Pid()) + " as a service; this start leaves it alone.\n");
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

namespace tolvik::testing {
namespace {

// Counts the reads of a file while it lives. Read as they come: the kernel merges an event into
// the same one still unread before it, so counting only at the end would find one at most.
class ReadCounter {
public:
    explicit ReadCounter(const fs::path& file) : watch_(::inotify_init1(IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(watch_, file.c_str(), IN_ACCESS | IN_IGNORED), 0);
        reader_ = std::thread([this] {
            alignas(inotify_event) char events[4096];
            for (;;) {
                pollfd ready{watch_, POLLIN, 0};
                // Once told to stop, it reads what is still queued first.
                if (::poll(&ready, 1, 50) <= 0) {
                    if (done_)
                        return;
                    continue;
                }
                const ssize_t got = ::read(watch_, events, sizeof events);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    reads_ += (event->mask & IN_ACCESS) != 0 ? 1 : 0;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
        });
    }
    ~ReadCounter() {
        Stop();
        ::close(watch_);
    }
    ReadCounter(const ReadCounter&) = delete;
    ReadCounter& operator=(const ReadCounter&) = delete;
    // The reads so far, once no more are queued.
    int Stop() {
        done_ = true;
        if (reader_.joinable())
            reader_.join();
        return reads_;
    }

private:
    int watch_;
    std::atomic<bool> done_{false};
    std::atomic<int> reads_{0};
    std::thread reader_;
};

// Without a session bus nothing can bring the running window to the front: the start says so
// as soon as it knows who holds the lock, instead of looking at the lock again and again until
// its wait is over.
TEST_F(SecondStartTest, WithoutABusAStartSaysAtOnceWhichPanelRuns) {
    const std::unique_ptr<ForkedChild> window = LockHolder(PanelLock::Mode::Window);
    const fs::path lockFile = PanelLock(settings_, PanelLock::Mode::Window, runtime_).File();
    const std::string nowhere = "unix:path=" + (folder_ / "no-bus").string();

    ReadCounter counter(lockFile);
    const CommandResult second =
        RunCommand({program_.string()},
                   {"DBUS_SESSION_BUS_ADDRESS=" + nowhere, "XDG_RUNTIME_DIR=" + runtime_.string(),
                    screen_.EnvironmentEntry(), "QT_QPA_PLATFORM=xcb"},
                   std::chrono::seconds(15));
    const int reads = counter.Stop();
    EXPECT_EQ(second.status, 0) << Shown(second);
    EXPECT_EQ(second.errors, "tolvik: " + Running(window->Pid()) + ", but no session bus at " +
                                 nowhere + ": No such file or directory.\n");
    // Once to learn who holds it; a start that waited would have read it every tenth second.
    EXPECT_GE(reads, 1);
    EXPECT_LE(reads, 2);
    EXPECT_TRUE(board_->Received().empty()) << board_->Log();
}

} // namespace
} // namespace tolvik::testing
