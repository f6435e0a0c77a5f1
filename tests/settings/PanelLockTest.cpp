// SPDX-License-Identifier: MIT
#include "settings/PanelLock.h"

#include "settings/PanelLockFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

using Outcome = PanelLock::Outcome;
using Mode = PanelLock::Mode;

constexpr uid_t Nobody = 65534;

// A settings folder and a private lock folder, both fresh.
class PanelLockTest : public ::testing::Test {
protected:
    TempFolder settings;
    TempFolder locks;
    std::filesystem::path file = settings / "TOLVIK.ini";

    Outcome Start(const std::filesystem::path& on) const {
        return PanelLock(on, Mode::Window, locks.path()).State();
    }

    // Runs body in a child that holds the lock, until the child is killed.
    std::unique_ptr<ForkedChild> Holder(Mode mode, const ForkedChild::Options& options = {}) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        auto child = std::make_unique<ForkedChild>(
            [&] {
                const PanelLock lock(file, mode, locks.path());
                const char taken = lock.State() == Outcome::Taken ? 'y' : 'n';
                (void)!::write(ready[1], &taken, 1);
                for (;;)
                    ::pause();
            },
            options);
        ::close(ready[1]);
        char taken = 0;
        EXPECT_EQ(::read(ready[0], &taken, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(taken, 'y');
        return child;
    }
};

TEST_F(PanelLockTest, OnePanelPerFileUntilTheHolderLetsGo) {
    auto first = std::make_unique<PanelLock>(file, Mode::Window, locks.path());
    ASSERT_EQ(first->State(), Outcome::Taken);
    EXPECT_EQ(Start(file), Outcome::HeldElsewhere);
    // Another spelling of the same file is the same panel.
    EXPECT_EQ(Start(settings / "." / "TOLVIK.ini"), Outcome::HeldElsewhere);
    first.reset();
    EXPECT_EQ(Start(file), Outcome::Taken);
}

// A panel that ends in order leaves no file; a start that waited on it takes the lock and is
// its only holder.
TEST_F(PanelLockTest, AHolderThatEndsRemovesItsFileAndAWaitingStartTakesOver) {
    auto first = std::make_unique<PanelLock>(file, Mode::Window, locks.path());
    ASSERT_EQ(first->State(), Outcome::Taken);
    const std::filesystem::path lockFile = first->File();
    ASSERT_TRUE(std::filesystem::exists(lockFile));
    PanelLock waiting(file, Mode::Window, locks.path());
    ASSERT_EQ(waiting.State(), Outcome::HeldElsewhere);

    first.reset();
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    EXPECT_TRUE(waiting.TryTake());
    EXPECT_TRUE(std::filesystem::exists(lockFile));
    PanelLock later(file, Mode::Window, locks.path());
    EXPECT_EQ(later.State(), Outcome::HeldElsewhere);
    ASSERT_TRUE(later.HeldBy());
    EXPECT_EQ(later.HeldBy()->pid, ::getpid());
}

// The file is replaced whole on every write, and made by the first panel's first write.
TEST_F(PanelLockTest, TheLockStaysTheSameWhenTheFileIsMadeOrReplaced) {
    const PanelLock first(file, Mode::Window, locks.path());
    ASSERT_EQ(first.State(), Outcome::Taken);
    WriteWholeFile(settings / "new", "[Output]\nValue=1\n");
    std::filesystem::rename(settings / "new", file);
    EXPECT_EQ(Start(file), Outcome::HeldElsewhere);
}

TEST_F(PanelLockTest, PanelsOnDifferentFilesRunSideBySide) {
    TempFolder other;
    const PanelLock first(file, Mode::Window, locks.path());
    const PanelLock second(other / "TOLVIK.ini", Mode::Window, locks.path());
    const PanelLock third(settings / "OTHER.ini", Mode::Window, locks.path());
    EXPECT_EQ(first.State(), Outcome::Taken);
    EXPECT_EQ(second.State(), Outcome::Taken);
    EXPECT_EQ(third.State(), Outcome::Taken);
}

TEST_F(PanelLockTest, TheHolderSaysWhichPanelRunsAndAKilledOneLeavesNoLockBehind) {
    for (const Mode mode : {Mode::Window, Mode::Service}) {
        SCOPED_TRACE(mode == Mode::Service ? "service" : "window");
        const std::unique_ptr<ForkedChild> holder = Holder(mode);
        PanelLock second(file, Mode::Window, locks.path());
        ASSERT_EQ(second.State(), Outcome::HeldElsewhere);
        const std::optional<PanelLock::Holder> running = second.HeldBy();
        ASSERT_TRUE(running);
        EXPECT_EQ(running->pid, holder->Pid());
        EXPECT_EQ(running->mode, mode);
        EXPECT_FALSE(second.TryTake());

        // A waiting start takes the lock once the first start is gone, and says it holds it.
        ASSERT_EQ(holder->Kill(), ForkedChild::Outcome::Signalled);
        EXPECT_TRUE(second.TryTake());
        EXPECT_EQ(second.State(), Outcome::Taken);
        PanelLock third(file, Mode::Service, locks.path());
        ASSERT_TRUE(third.HeldBy());
        EXPECT_EQ(third.HeldBy()->pid, ::getpid());
        EXPECT_EQ(third.HeldBy()->mode, Mode::Window);
    }
}

// A program the panel starts (a helper, a browser for a link) must not keep its lock.
TEST_F(PanelLockTest, ProgramsStartedByTheHolderDoNotInheritIt) {
    auto lock = std::make_unique<PanelLock>(file, Mode::Window, locks.path());
    ASSERT_EQ(lock->State(), Outcome::Taken);
    // Between fork and exec the child shares every descriptor; only exec drops ours, and the
    // child is past it once it runs as sleep.
    ChildProcess child({.command = {"/bin/sleep", "30"}});
    const std::string comm = "/proc/" + std::to_string(child.Pid()) + "/comm";
    ASSERT_EQ(ReadWholeFile(comm), "sleep\n");
    lock.reset();
    EXPECT_TRUE(child.Running());
    EXPECT_EQ(Start(file), Outcome::Taken);
}

TEST_F(PanelLockTest, WithoutALockFolderThePanelRunsUnlocked) {
    EXPECT_EQ(PanelLock(file, Mode::Window, std::nullopt).State(), Outcome::Unavailable);
    EXPECT_EQ(PanelLock(file, Mode::Window, locks / "absent").State(), Outcome::Unavailable);
}

// Another local user can read the settings folder and lock it; that no longer stops a panel.
TEST_F(PanelLockTest, AnotherUsersLockOnTheSettingsFolderDoesNotMatter) {
    ASSERT_EQ(::chmod(settings.path().c_str(), 0755), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ForkedChild other(
        [&] {
            const int fd = ::open(settings.path().c_str(), O_RDONLY | O_DIRECTORY);
            const char locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &locked, 1);
            for (;;)
                ::pause();
        },
        {.withoutRoot = true});
    ::close(ready[1]);
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(locked, 'y');
    EXPECT_EQ(Start(file), Outcome::Taken);
}

// Another user cannot reach the lock folder, so cannot take or hold the panel's lock.
TEST_F(PanelLockTest, AnotherUserCannotTakeThePanelsLock) {
    ASSERT_EQ(::chmod(settings.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(locks.path().c_str(), 0700), 0);
    EXPECT_EQ(ForkedChild::Run(
                  [&] {
                      EXPECT_EQ(PanelLock(file, Mode::Window, locks.path()).State(),
                                Outcome::Unavailable);
                  },
                  {.withoutRoot = true}),
              ForkedChild::Outcome::Passed);
    EXPECT_EQ(Start(file), Outcome::Taken);
}

// A settings folder the user may enter but not list (0711) still gets its one panel.
TEST_F(PanelLockTest, AFolderTheUserCannotReadIsLockedAllTheSame) {
    const std::filesystem::path own = locks / "nobody";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(::chown(own.c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(::chmod(settings.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(locks.path().c_str(), 0711), 0);
    EXPECT_EQ(ForkedChild::Run(
                  [&] {
                      const PanelLock first(file, Mode::Window, own);
                      EXPECT_EQ(first.State(), Outcome::Taken);
                      EXPECT_EQ(PanelLock(file, Mode::Window, own).State(), Outcome::HeldElsewhere);
                  },
                  {.withoutRoot = true}),
              ForkedChild::Outcome::Passed);
}

struct FolderCase {
    const char* name;
    // What the places hold: the runtime folder and /run/user/<uid> as mode, or absent (0).
    mode_t runtimeMode;
    bool runtimeOurs;
    mode_t perUserMode;
    // The temporary tolvik-<uid> already there, made by another user.
    bool temporaryTaken;
    const char* chosen; // "runtime", "per-user", "temporary" or "" for none
};

TEST(PanelLockFolderTest, APrivateFolderOfTheUsersOwnOrNone) {
    const std::vector<FolderCase> cases{
        {"runtime folder", 0700, true, 0700, false, "runtime"},
        {"runtime folder of another user", 0700, false, 0700, false, "per-user"},
        {"runtime folder others may write", 0777, true, 0, false, "temporary"},
        {"no runtime folder", 0, true, 0700, false, "per-user"},
        {"only the temporary", 0, true, 0, false, "temporary"},
        {"temporary made by another user", 0, true, 0, true, ""},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder places;
        ASSERT_EQ(::chmod(places.path().c_str(), 0755), 0);
        const std::filesystem::path runtime = places / "runtime";
        const std::filesystem::path perUser = places / "run-user";
        const std::filesystem::path temporary = places / "tmp";
        ASSERT_EQ(::mkdir(perUser.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(temporary.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(temporary.c_str(), 01777), 0);
        const std::filesystem::path perUserOwn = perUser / std::to_string(Nobody);
        if (c.runtimeMode != 0) {
            ASSERT_EQ(::mkdir(runtime.c_str(), c.runtimeMode), 0);
            ASSERT_EQ(::chmod(runtime.c_str(), c.runtimeMode), 0);
            ASSERT_EQ(::chown(runtime.c_str(), c.runtimeOurs ? Nobody : 0, 0), 0);
        }
        if (c.perUserMode != 0) {
            ASSERT_EQ(::mkdir(perUserOwn.c_str(), c.perUserMode), 0);
            ASSERT_EQ(::chown(perUserOwn.c_str(), Nobody, Nobody), 0);
        }
        const std::filesystem::path temporaryOwn = temporary / ("tolvik-" + std::to_string(Nobody));
        if (c.temporaryTaken) {
            ASSERT_EQ(::mkdir(temporaryOwn.c_str(), 0700), 0);
        }
        const std::map<std::string, std::filesystem::path> expected{
            {"runtime", runtime}, {"per-user", perUserOwn}, {"temporary", temporaryOwn}};
        EXPECT_EQ(ForkedChild::Run(
                      [&] {
                          const std::optional<std::filesystem::path> chosen = PanelLockFolder(
                              {.runtimeDir = c.runtimeMode != 0 ? runtime.string() : "",
                               .user = Nobody,
                               .perUserRuntime = perUser,
                               .temporary = temporary});
                          if (std::string(c.chosen).empty()) {
                              EXPECT_FALSE(chosen);
                              return;
                          }
                          ASSERT_TRUE(chosen);
                          EXPECT_EQ(*chosen, expected.at(c.chosen));
                          struct stat node {};
                          ASSERT_EQ(::lstat(chosen->c_str(), &node), 0);
                          EXPECT_EQ(node.st_uid, Nobody);
                          EXPECT_EQ(node.st_mode & 077, 0u);
                      },
                      {.withoutRoot = true}),
                  ForkedChild::Outcome::Passed);
    }
}

} // namespace
