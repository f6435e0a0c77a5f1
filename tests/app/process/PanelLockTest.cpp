// SPDX-License-Identifier: MIT
#include "app/process/PanelLock.h"

#include "app/process/PanelLockFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <functional>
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

// No panel runs without its lock, so the lock says why there is none.
TEST_F(PanelLockTest, WithoutALockFolderThereIsNoLockAndTheReasonSaysWhy) {
    const PanelLock none(file, Mode::Window, std::nullopt);
    EXPECT_EQ(none.State(), Outcome::Unavailable);
    EXPECT_EQ(none.Problem(), "there is no folder for it");
    const PanelLock absent(file, Mode::Window, locks / "absent");
    EXPECT_EQ(absent.State(), Outcome::Unavailable);
    EXPECT_NE(absent.Problem().find("the lock file " + (locks / "absent").string()),
              std::string::npos)
        << absent.Problem();
    EXPECT_NE(absent.Problem().find("No such file or directory"), std::string::npos)
        << absent.Problem();
    EXPECT_TRUE(PanelLock(file, Mode::Window, locks.path()).Problem().empty());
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

// What a place holds when the lock folder is looked for, as the user or someone else left it.
enum class Planted {
    Nothing,
    OwnFolder,         // a folder of the user's own, mode 0700
    OtherUsersFolder,  // a folder of another user, mode 0700
    LinkToOwnFolder,   // a symbolic link (made by another user) to a folder of the user's own
    PlainFile,         // a plain file of another user
    FolderOpenToOthers // a folder of the user's own that everyone may write
};

// Makes what is planted at where; false when it could not be made.
bool Plant(Planted what, const std::filesystem::path& where, uid_t user,
           const std::filesystem::path& elsewhere) {
    switch (what) {
    case Planted::Nothing:
        return true;
    case Planted::OwnFolder:
        return ::mkdir(where.c_str(), 0700) == 0 && ::chown(where.c_str(), user, user) == 0;
    case Planted::OtherUsersFolder:
        return ::mkdir(where.c_str(), 0700) == 0;
    case Planted::LinkToOwnFolder:
        return ::mkdir(elsewhere.c_str(), 0700) == 0 &&
               ::chown(elsewhere.c_str(), user, user) == 0 &&
               ::symlink(elsewhere.c_str(), where.c_str()) == 0;
    case Planted::PlainFile:
        WriteWholeFile(where, "");
        return true;
    case Planted::FolderOpenToOthers:
        return ::mkdir(where.c_str(), 0777) == 0 && ::chmod(where.c_str(), 0777) == 0 &&
               ::chown(where.c_str(), user, user) == 0;
    }
    return false;
}

struct FolderCase {
    const char* name;
    Planted runtime;     // $XDG_RUNTIME_DIR
    Planted perUser;     // /run/user/<uid>
    Planted state;       // <state folder>/tolvik
    bool home;           // whether the user has a state folder at all
    const char* chosen;  // "runtime", "per-user", "state" or "" for none
    const char* problem; // for none: what the reason names
};

// /tmp/tolvik-<uid>, where panels without a runtime folder once kept their locks, made first by
// another user in each way it can be: the panel still takes its lock, a second panel on the
// same file does not start, and the command line's look at the lock finds the panel.
TEST(PanelLockFolderTest, ANameTakenInTmpNeitherUnlocksNorHidesThePanel) {
    const std::filesystem::path taken = "/tmp/tolvik-" + std::to_string(Nobody);
    for (const Planted planted : {Planted::OtherUsersFolder, Planted::LinkToOwnFolder,
                                  Planted::PlainFile, Planted::FolderOpenToOthers}) {
        SCOPED_TRACE(static_cast<int>(planted));
        TempFolder places;
        ASSERT_EQ(::chmod(places.path().c_str(), 0755), 0);
        const std::filesystem::path state = places / "state";
        ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
        ASSERT_EQ(::chown(state.c_str(), Nobody, Nobody), 0);
        const std::filesystem::path file = places / "TOLVIK.ini";
        std::filesystem::remove_all(taken);
        ASSERT_TRUE(Plant(planted, taken, Nobody, places / "elsewhere"));
        const auto asTheUser = [&](const std::function<void()>& body) {
            return ForkedChild::Run(
                [&] {
                    ::unsetenv("XDG_RUNTIME_DIR");
                    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
                    body();
                },
                {.withoutRoot = true});
        };
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        ForkedChild panel(
            [&] {
                ::unsetenv("XDG_RUNTIME_DIR");
                ::setenv("XDG_STATE_HOME", state.c_str(), 1);
                const PanelLock lock(file, Mode::Service);
                const char locked = lock.State() == Outcome::Taken ? 'y' : 'n';
                (void)!::write(ready[1], &locked, 1);
                for (;;)
                    ::pause();
            },
            {.withoutRoot = true});
        ::close(ready[1]);
        char locked = 0;
        ASSERT_EQ(::read(ready[0], &locked, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(locked, 'y');
        EXPECT_EQ(asTheUser([&] {
                      EXPECT_EQ(PanelLock(file, Mode::Service).State(), Outcome::HeldElsewhere);
                      const std::optional<PanelLock::Holder> holder = PanelLock::HolderOf(file);
                      ASSERT_TRUE(holder);
                      EXPECT_EQ(holder->pid, panel.Pid());
                      EXPECT_EQ(holder->mode, Mode::Service);
                  }),
                  ForkedChild::Outcome::Passed);
        panel.Kill();
        std::filesystem::remove_all(taken);
    }
}

TEST(PanelLockFolderTest, APrivateFolderOfTheUsersOwnOrNoneWithTheReason) {
    using enum Planted;
    const std::vector<FolderCase> cases{
        {"runtime folder", OwnFolder, OwnFolder, Nothing, true, "runtime", ""},
        {"runtime folder of another user", OtherUsersFolder, OwnFolder, Nothing, true, "per-user",
         ""},
        {"runtime folder others may write", FolderOpenToOthers, Nothing, Nothing, true, "state",
         ""},
        {"runtime folder a link", LinkToOwnFolder, Nothing, Nothing, true, "state", ""},
        {"runtime folder a plain file", PlainFile, Nothing, Nothing, true, "state", ""},
        {"no runtime folder", Nothing, OwnFolder, Nothing, true, "per-user", ""},
        {"per-user folder of another user", Nothing, OtherUsersFolder, Nothing, true, "state", ""},
        {"only the state folder, made", Nothing, Nothing, Nothing, true, "state", ""},
        {"only the state folder, there", Nothing, Nothing, OwnFolder, true, "state", ""},
        {"state folder of another user", Nothing, Nothing, OtherUsersFolder, true, "",
         "/state/tolvik, the folder for it, belongs to user 0; remove or repair it, or set "
         "XDG_RUNTIME_DIR to a folder of your own with mode 0700"},
        {"state folder a link", OtherUsersFolder, Nothing, LinkToOwnFolder, true, "",
         "/state/tolvik, the folder for it, is a symbolic link;"},
        {"state folder a plain file", Nothing, Nothing, PlainFile, true, "",
         "/state/tolvik, the folder for it, is not a folder;"},
        {"state folder others may write", Nothing, Nothing, FolderOpenToOthers, true, "",
         "/state/tolvik, the folder for it, may be written by other users;"},
        {"no home folder", Nothing, Nothing, Nothing, false, "",
         "no home folder to keep it in; set XDG_RUNTIME_DIR"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder places;
        ASSERT_EQ(::chmod(places.path().c_str(), 0755), 0);
        const std::filesystem::path runtime = places / "runtime";
        const std::filesystem::path perUser = places / "run-user";
        const std::filesystem::path state = places / "state";
        const std::filesystem::path perUserOwn = perUser / std::to_string(Nobody);
        const std::filesystem::path stateOwn = state / "tolvik";
        ASSERT_EQ(::mkdir(perUser.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(state.c_str(), 0755), 0);
        ASSERT_EQ(::chown(state.c_str(), Nobody, Nobody), 0);
        ASSERT_TRUE(Plant(c.runtime, runtime, Nobody, places / "elsewhere-runtime"));
        ASSERT_TRUE(Plant(c.perUser, perUserOwn, Nobody, places / "elsewhere-per-user"));
        ASSERT_TRUE(Plant(c.state, stateOwn, Nobody, places / "elsewhere-state"));
        const std::map<std::string, std::filesystem::path> expected{
            {"runtime", runtime}, {"per-user", perUserOwn}, {"state", stateOwn}};
        EXPECT_EQ(ForkedChild::Run(
                      [&] {
                          const LockFolder chosen = PanelLockFolder(
                              {.runtimeDir = c.runtime != Nothing ? runtime.string() : "",
                               .user = Nobody,
                               .perUserRuntime = perUser,
                               .stateHome = c.home ? state : std::filesystem::path()});
                          if (std::string(c.chosen).empty()) {
                              EXPECT_FALSE(chosen.path);
                              EXPECT_NE(chosen.problem.find(c.problem), std::string::npos)
                                  << chosen.problem;
                              // No lock, and the reason goes with it.
                              const PanelLock lock(places / "TOLVIK.ini", Mode::Window, chosen);
                              EXPECT_EQ(lock.State(), Outcome::Unavailable);
                              EXPECT_EQ(lock.Problem(), chosen.problem);
                              return;
                          }
                          ASSERT_TRUE(chosen.path);
                          EXPECT_EQ(*chosen.path, expected.at(c.chosen));
                          struct stat node {};
                          ASSERT_EQ(::lstat(chosen.path->c_str(), &node), 0);
                          EXPECT_TRUE(S_ISDIR(node.st_mode));
                          EXPECT_EQ(node.st_uid, Nobody);
                          EXPECT_EQ(node.st_mode & 022, 0u);
                          // The one panel per file holds there.
                          const PanelLock first(places / "TOLVIK.ini", Mode::Window, chosen);
                          EXPECT_EQ(first.State(), Outcome::Taken);
                          EXPECT_EQ(PanelLock(places / "TOLVIK.ini", Mode::Window, chosen).State(),
                                    Outcome::HeldElsewhere);
                      },
                      {.withoutRoot = true}),
                  ForkedChild::Outcome::Passed);
    }
}

} // namespace
