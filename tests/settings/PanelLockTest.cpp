// SPDX-License-Identifier: MIT
#include "settings/PanelLock.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

using Outcome = PanelLock::Outcome;

TEST(PanelLockTest, OnePanelPerFolderUntilTheHolderLetsGo) {
    TempFolder folder;
    auto first = std::make_unique<PanelLock>(folder.path());
    ASSERT_EQ(first->State(), Outcome::Taken);
    EXPECT_EQ(PanelLock(folder.path()).State(), Outcome::HeldElsewhere);
    first.reset();
    EXPECT_EQ(PanelLock(folder.path()).State(), Outcome::Taken);
}

TEST(PanelLockTest, PanelsInDifferentFoldersRunSideBySide) {
    TempFolder one;
    TempFolder two;
    const PanelLock first(one.path());
    const PanelLock second(two.path());
    EXPECT_EQ(first.State(), Outcome::Taken);
    EXPECT_EQ(second.State(), Outcome::Taken);
}

TEST(PanelLockTest, AKilledHolderLeavesNoLockBehind) {
    TempFolder folder;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ForkedChild holder(
        [&] {
            const PanelLock lock(folder.path());
            const char taken = lock.State() == Outcome::Taken ? 'y' : 'n';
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
    EXPECT_EQ(PanelLock(folder.path()).State(), Outcome::HeldElsewhere);

    ASSERT_EQ(holder.Kill(), ForkedChild::Outcome::Signalled);
    EXPECT_EQ(PanelLock(folder.path()).State(), Outcome::Taken);
}

// A program the panel starts (a helper, a browser for a link) must not keep its lock.
TEST(PanelLockTest, ProgramsStartedByTheHolderDoNotInheritIt) {
    TempFolder folder;
    auto lock = std::make_unique<PanelLock>(folder.path());
    ASSERT_EQ(lock->State(), Outcome::Taken);
    // Between fork and exec the child shares every descriptor; only exec drops ours, and the
    // child is past it once it runs as sleep.
    ChildProcess child({.command = {"/bin/sleep", "30"}});
    const std::string comm = "/proc/" + std::to_string(child.Pid()) + "/comm";
    ASSERT_EQ(ReadWholeFile(comm), "sleep\n");
    lock.reset();
    EXPECT_TRUE(child.Running());
    EXPECT_EQ(PanelLock(folder.path()).State(), Outcome::Taken);
}

TEST(PanelLockTest, AFolderThatCannotBeOpenedLeavesThePanelUnlocked) {
    TempFolder folder;
    EXPECT_EQ(PanelLock(folder / "absent").State(), Outcome::Unavailable);
}

} // namespace
