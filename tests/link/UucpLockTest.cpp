// SPDX-License-Identifier: MIT
#include "link/UucpLock.h"

#include "link/EComPort.h"
#include "link/PosixTerminal.h"
#include "link/TComPort.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FailureOf.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <termios.h>
#include <unistd.h>

using namespace tolvik;
using namespace tolvik::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The pid is right-aligned in ten columns and followed by a line break. For 4136 that is six
// blanks, four digits and the break, 11 bytes, which with the closing null fit into the 16.
std::string Hdb(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// The pid as the raw bytes of an int in the machine's own order. On a little-endian machine 4136,
// or 0x1028, becomes 28 10 00 00, so a reader cannot treat it as text.
std::string Binary(pid_t pid) {
    const int value = pid;
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The terminal's settings as the board's side sees them.
termios LineSettings(const PseudoTerminal& board) {
    // Zeroed so that the bytewise comparison below does not depend on bytes tcgetattr leaves
    // unset.
    termios line{};
    EXPECT_EQ(tcgetattr(board.SlaveFd(), &line), 0);
    return line;
}

// Another program on the machine, a real sleep, as a lock file's live owner.
ChildProcess::Options AnotherProgram() {
    return {.command = {"/bin/sleep", "60"}};
}

// The pid of a process that ran and is gone.
pid_t PidOfAnEndedProcess() {
    ChildProcess ended({.command = {"/bin/true"}});
    // Waiting comes before the pid is handed out, so a lock file written with it names a process
    // that has already ended.
    ended.WaitForExit(std::chrono::seconds(10));
    return ended.Pid();
}

// termios has no comparison of its own. This one covers every byte, padding included, so both
// sides have to start out zeroed, as LineSettings does.
bool operator==(const termios& a, const termios& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The members build on one another in the order they are declared: the lock file's name needs the
// folder and the terminal, and the port needs the folder. Destruction runs backwards, so the port
// goes while its lock folder still exists.
class UucpLockTest : public ::testing::Test {
protected:
    TempFolder locks;
    PseudoTerminal board{{.kernelSettings = true, .keepSlaveOpen = true}};
    // For a terminal at /dev/pts/3 this is LCK..pts_3 in the temporary folder.
    fs::path lockFile = locks / ("LCK..pts_" + fs::path(board.SlavePath()).filename().string());
    // The port is given just the temporary folder for its locks, so the test leaves the machine's
    // real lock folder alone.
    TComPort port{std::make_unique<PosixTerminal>(PortChecks{{locks.path()}})};

    void SetUp() override { port.SetPort(board.SlavePath()); }
};

TEST(UucpLockNameTest, IsTheDeviceNameUnderDevWithSlashesAsUnderscores) {
    PseudoTerminal board{{.kernelSettings = true, .keepSlaveOpen = true}};
    TempFolder dir;
    const std::string pts = "pts_" + fs::path(board.SlavePath()).filename().string();
    EXPECT_EQ(UucpLock::FileName("/dev/ttyS0"), "LCK..ttyS0");
    EXPECT_EQ(UucpLock::FileName(board.SlavePath()), "LCK.." + pts);
    // By the real path: a program that opens the device itself finds our lock file.
    EXPECT_EQ(UucpLock::FileName(dir.PointLink("board", board.SlavePath())), "LCK.." + pts);
    // A path that leads to no file cannot be resolved, but still gets a name, here from its last
    // part.
    EXPECT_EQ(UucpLock::FileName((dir / "missing").string()), "LCK..missing");
}

TEST_F(UucpLockTest, WhileOpenOurLockFileNamesUsAndAtCloseItIsGone) {
    port.SetConnected(true);
    EXPECT_EQ(ReadWholeFile(lockFile), Hdb(getpid()));
    // Mode 0644: other users can read whose lock it is, but cannot write to it.
    EXPECT_EQ(fs::status(lockFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    port.SetConnected(false);
    EXPECT_FALSE(fs::exists(lockFile));
}

// One lock file found at opening. The content is a function because the pids of the living and the
// ended process are known only once the test runs.
struct LockCase {
    std::string what;
    std::function<std::string(pid_t live, pid_t ended)> content;
    bool refused;
    // How long ago the file was written.
    std::chrono::seconds age = 0s;
};

// A pid alone does not make a lock live: its process must be running and must not have started
// after the file was written. Files that are empty, hold no pid or name this process do not refuse
// the device either.
TEST_F(UucpLockTest, ALiveLockOfAnotherProgramRefusesTheDeviceAndAStaleOneIsReplaced) {
    ChildProcess other(AnotherProgram());
    const pid_t ended = PidOfAnEndedProcess();
    const std::vector<LockCase> cases{
        {"HDB, live", [](pid_t live, pid_t) { return Hdb(live); }, true},
        {"binary, live", [](pid_t live, pid_t) { return Binary(live); }, true},
        {"bare digits and a name, live",
         [](pid_t live, pid_t) { return std::to_string(live) + " minicom root\n"; }, true},
        {"HDB, ended", [](pid_t, pid_t gone) { return Hdb(gone); }, false},
        {"HDB, a pid handed on to a process started after the file was written",
         [](pid_t live, pid_t) { return Hdb(live); }, false, 1h},
        {"binary, ended", [](pid_t, pid_t gone) { return Binary(gone); }, false},
        {"HDB, our own", [](pid_t, pid_t) { return Hdb(getpid()); }, false},
        {"no pid at all", [](pid_t, pid_t) { return std::string("locked\n"); }, false},
        {"empty", [](pid_t, pid_t) { return std::string(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string content = c.content(other.Pid(), ended);
        WriteWholeFile(lockFile, content);
        // The age moves the file's time back. At 1h the file is older than the sleep that now has
        // the pid, so the lock is stale; at 0s the sleep was there first, so it is live.
        fs::last_write_time(lockFile, fs::file_time_type::clock::now() - c.age);
        const termios settings = LineSettings(board);

        if (c.refused) {
            EXPECT_EQ(FailureOf<EComPort>([&] { port.SetConnected(true); }),
                      "Unable to open com port (win error code: 16)");
            EXPECT_FALSE(port.Connected());
            ASSERT_TRUE(port.LastOpenFailure());
            EXPECT_EQ(port.LastOpenFailure()->holderPid, other.Pid());
            EXPECT_EQ(port.LastOpenFailure()->holderName, "sleep");
            // A refused opening must leave the owner's lock file just as it was, not rewrite it in
            // our own form.
            EXPECT_EQ(ReadWholeFile(lockFile), content);
            EXPECT_TRUE(LineSettings(board) == settings) << "the line was configured";
            EXPECT_EQ(board.Read(1, 50ms), "");
        } else {
            port.SetConnected(true);
            EXPECT_EQ(ReadWholeFile(lockFile), Hdb(getpid()));
            EXPECT_FALSE(LineSettings(board) == settings) << "the line was not configured";
            port.SetConnected(false);
            EXPECT_FALSE(fs::exists(lockFile));
            // The terminal stays open between cases and keeps its settings. Without this reset the
            // next accepted case would start on a configured line, and its check for a change
            // would fail.
            ASSERT_EQ(tcsetattr(board.SlaveFd(), TCSANOW, &settings), 0);
        }
        // After an accepted case the file is already gone; remove then returns false and does not
        // throw.
        fs::remove(lockFile);
    }
}

// The first choice has a usable second folder and must put the lock there. The second has no
// usable folder at all, and the port must still open, without a lock. The missing folder is not
// created in either case.
TEST_F(UucpLockTest, TheLockGoesIntoTheFirstFolderThatLetsUsAndNoneIsNoFailure) {
    const fs::path missing = locks / "missing";
    TempFolder second;
    const fs::path name = lockFile.filename();
    const std::vector<std::vector<fs::path>> choices{{missing, second.path()}, {missing}};
    for (const auto& folders : choices) {
        SCOPED_TRACE(folders.size());
        TComPort other{std::make_unique<PosixTerminal>(PortChecks{folders})};
        other.SetPort(board.SlavePath());
        other.SetConnected(true);
        EXPECT_FALSE(fs::exists(missing));
        EXPECT_EQ(fs::exists(second / name), folders.size() == 2);
        other.SetConnected(false);
        EXPECT_FALSE(fs::exists(second / name));
    }
}

TEST_F(UucpLockTest, ALockFileThatNoLongerNamesUsIsLeftAtClose) {
    port.SetConnected(true);
    ChildProcess other(AnotherProgram());
    // Plays a program that took the lock over while the port was open. Closing therefore has to
    // look at the pid in the file before deleting it, or it would remove another program's lock.
    WriteWholeFile(lockFile, Hdb(other.Pid()));
    port.SetConnected(false);
    EXPECT_EQ(ReadWholeFile(lockFile), Hdb(other.Pid()));
}

} // namespace
