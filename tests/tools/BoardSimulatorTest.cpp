// SPDX-License-Identifier: MIT
#include "tests/e2e/Polling.h"
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvik::testing;
namespace fs = std::filesystem;

namespace {

// The simulator as a child process, its stdout and stderr on pipes.
ChildProcess::Options Simulator(std::vector<std::string> arguments) {
    // The program goes in front, so that callers list only its arguments.
    arguments.insert(arguments.begin(), TOLVIK_BOARD_BINARY);
    return {.command = arguments, .captureStdout = true, .captureStderr = true};
}

// Each test gets a folder of its own, and with it a board path that no other test uses. Nothing
// exists at that path until the simulator or the test puts something there.
class BoardSimulatorTest : public ::testing::Test {
protected:
    // Opens the board the way the panel opens its port.
    int OpenAsPanel() const {
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_NE(fd, -1) << "cannot open " << path;
        return fd;
    }

    // gtest allows ASSERT macros only in functions returning void. A failed write ends Send, not
    // the test that called it.
    static void Send(int fd, const std::string& bytes) {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    TempFolder directory;
    // Declared after the folder because its initialiser uses it; members are set up in the order
    // of declaration.
    std::string path = (directory / "board").string();
};

// A --log line with its timestamp checked and cut off.
std::string WithoutTimestamp(const std::optional<std::string>& line) {
    // The first group is what follows the timestamp. A line that does not match comes back with a
    // prefix that no expected text has, so the failed comparison shows the line itself.
    static const std::regex Stamped(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3} (.*)$)");
    std::smatch match;
    if (!line || !std::regex_match(*line, match, Stamped))
        return "not a timestamped line: " + line.value_or("<none>");
    return match[1];
}

// Follows one simulator through two openings of its port. Each logged command is followed by a
// line of all eight states only if it changed one, so the order of the NextLine calls is part of
// what is checked.
TEST_F(BoardSimulatorTest, LogsCommandsTracksStatesAndOutlivesThePanel) {
    ChildProcess board(Simulator({path, "--log"}));
    ASSERT_EQ(board.NextLine(), "ready " + path);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(board.NextLine(), "1:off 2:off 3:off 4:off 5:off 6:off 7:off 8:off");

    int panel = OpenAsPanel();
    ASSERT_NE(panel, -1);
    Send(panel, "R3=1s");
    EXPECT_EQ(WithoutTimestamp(board.NextLine()), "R3=1s relay 3 on");
    EXPECT_EQ(board.NextLine(), "1:off 2:off 3:ON 4:off 5:off 6:off 7:off 8:off");

    // Two commands in one write; then one that changes nothing prints no state line.
    Send(panel, "R5=1sR3=0s");
    Send(panel, "R5=1s");
    // The bad command must cost only itself: R8=1s from the same write still takes effect.
    Send(panel, "R9=1sR8=1s");
    EXPECT_EQ(WithoutTimestamp(board.NextLine()), "R5=1s relay 5 on");
    EXPECT_EQ(board.NextLine(), "1:off 2:off 3:ON 4:off 5:ON 6:off 7:off 8:off");
    EXPECT_EQ(WithoutTimestamp(board.NextLine()), "R3=0s relay 3 off");
    EXPECT_EQ(board.NextLine(), "1:off 2:off 3:off 4:off 5:ON 6:off 7:off 8:off");
    // Relay 5 is already on, so the next line is the log of R9=1s and not a state line.
    EXPECT_EQ(WithoutTimestamp(board.NextLine()), "R5=1s relay 5 on");
    EXPECT_EQ(WithoutTimestamp(board.NextLine()), "\"R9=1s\" malformed: relay number not 1 to 8");
    EXPECT_EQ(WithoutTimestamp(board.NextLine()), "R8=1s relay 8 on");
    EXPECT_EQ(board.NextLine(), "1:off 2:off 3:off 4:off 5:ON 6:off 7:off 8:ON");
    close(panel);

    // The panel reopens the same path after closing it.
    panel = OpenAsPanel();
    // Relay 5 is still on in the state line below, so closing the port did not reset the board.
    ASSERT_NE(panel, -1);
    Send(panel, "R8=0s");
    EXPECT_EQ(WithoutTimestamp(board.NextLine()), "R8=0s relay 8 off");
    EXPECT_EQ(board.NextLine(), "1:off 2:off 3:off 4:off 5:ON 6:off 7:off 8:off");
    close(panel);

    board.Signal(SIGTERM);
    EXPECT_EQ(board.WaitForExit(ChildProcess::Patience), 0);
    // symlink_status looks at the link itself. A plain exists follows the link, so it would also
    // be false for a dangling link left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(board.Stderr(), "");
}

TEST_F(BoardSimulatorTest, WithoutLogOnlyChangesArePrinted) {
    ChildProcess board(Simulator({path}));
    ASSERT_EQ(board.NextLine(), "ready " + path);
    ASSERT_EQ(board.NextLine(), "1:off 2:off 3:off 4:off 5:off 6:off 7:off 8:off");
    const int panel = OpenAsPanel();
    ASSERT_NE(panel, -1);
    // Relay 1 is already off, so the first command prints nothing and the one state line comes
    // from relay 2.
    Send(panel, "R1=0sR2=1s");
    EXPECT_EQ(board.NextLine(), "1:off 2:ON 3:off 4:off 5:off 6:off 7:off 8:off");
    close(panel);
    board.Signal(SIGINT);
    EXPECT_EQ(board.WaitForExit(ChildProcess::Patience), 0);
    // Together with the single NextLine above, this shows that the two commands printed one line
    // in all.
    EXPECT_EQ(board.RestOfStdout(), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

// A panel killed while it has the port leaves the terminal in exclusive mode, which stops every
// later opener but root; the simulator lifts it, as a replugged adapter comes back free.
TEST_F(BoardSimulatorTest, APortLeftExclusiveByAKilledPanelOpensForTheNext) {
    constexpr uid_t Nobody = 65534;
    ChildProcess board(Simulator({path}));
    ASSERT_EQ(board.NextLine(), "ready " + path);
    // The panels here give root up, so that the exclusive mode counts.
    ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
    // canonical follows the link to the terminal device, which is what has to change owner.
    // Otherwise a child without root could be turned away by the file's permissions before the
    // exclusive mode comes into play.
    ASSERT_EQ(chown(fs::canonical(path).c_str(), Nobody, Nobody), 0);
    // The child reports over this pipe once it has tried to claim the port, so the checks below
    // cannot run too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    ForkedChild panel(
        [&] {
            // As the panel claims its port.
            const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
            // The steps run in this order and stop at the first that fails: open, lock, then
            // exclusive mode. Only when all three succeed is the answer y.
            const char claimed =
                fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && ioctl(fd, TIOCEXCL) == 0 ? 'y'
                                                                                         : 'n';
            (void)!write(ready[1], &claimed, 1);
            // The descriptor stays open until the kill, and the child never lifts the exclusive
            // mode itself.
            for (;;)
                pause();
        },
        {.withoutRoot = true});
    // With the parent's write end closed, a child that dies before reporting gives the read an end
    // of file instead of leaving it waiting.
    close(ready[1]);
    char claimed = 0;
    ASSERT_EQ(read(ready[0], &claimed, 1), 1);
    close(ready[0]);
    ASSERT_EQ(claimed, 'y');
    // Gives 0 when the port opens, otherwise the error. errno is saved at once because later calls
    // may overwrite it.
    const auto opens = [&] {
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        const int error = errno;
        if (fd >= 0)
            close(fd);
        return fd >= 0 ? 0 : error;
    };
    // The claim must be seen to work first; without this, the later successful open would prove
    // nothing.
    EXPECT_EQ(ForkedChild::Run([&] { EXPECT_EQ(opens(), EBUSY); }, {.withoutRoot = true}),
              ForkedChild::Outcome::Passed);

    ASSERT_EQ(panel.Kill(), ForkedChild::Outcome::Signalled);
    // The simulator needs a moment to lift the mode after the kill, so the open is tried
    // repeatedly.
    EXPECT_EQ(ForkedChild::Run([&] { EXPECT_TRUE(PollUntil([&] { return opens() == 0; })); },
                               {.withoutRoot = true, .bounded = true}),
              ForkedChild::Outcome::Passed);
    board.Signal(SIGTERM);
    EXPECT_EQ(board.WaitForExit(ChildProcess::Patience), 0);
    EXPECT_EQ(board.Stderr(), "");
}

TEST_F(BoardSimulatorTest, ReplacesAStaleSymbolicLink) {
    // The target does not exist, so the simulator meets a link that is present but leads nowhere.
    fs::create_symlink("/nonexistent/tty", path);
    ChildProcess board(Simulator({path}));
    ASSERT_EQ(board.NextLine(), "ready " + path);
    const fs::path target = fs::read_symlink(path);
    EXPECT_NE(target, "/nonexistent/tty");
    // Opening through the path must reach a terminal, so the link was really pointed elsewhere and
    // not just renamed.
    EXPECT_TRUE(isatty(OpenAsPanel()));
    board.Signal(SIGTERM);
    EXPECT_EQ(board.WaitForExit(ChildProcess::Patience), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(BoardSimulatorTest, RefusesToReplaceAnythingButASymbolicLink) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // simulator starts.
    std::ofstream(path) << "keep me";
    ChildProcess board(Simulator({path}));
    EXPECT_EQ(board.WaitForExit(ChildProcess::Patience), 1);
    // Not even the ready line may appear, since a script could take it as a sign that the board is
    // there.
    EXPECT_EQ(board.RestOfStdout(), "");
    EXPECT_NE(board.Stderr().find("not a symbolic link"), std::string::npos);
    std::string content;
    std::getline(std::ifstream(path), content);
    // The exit status alone would not show whether the file was emptied or replaced before the
    // refusal.
    EXPECT_EQ(content, "keep me");
}

TEST(BoardSimulatorOptionsTest, HelpExplainsUsageFormatAndPanelSetting) {
    ChildProcess board(Simulator({"--help"}));
    EXPECT_EQ(board.WaitForExit(ChildProcess::Patience), 0);
    const std::string help = board.RestOfStdout();
    EXPECT_NE(help.find("Usage: tolvik-board PATH [--log]"), std::string::npos);
    EXPECT_NE(help.find("R3=1s"), std::string::npos);
    EXPECT_NE(help.find("Com="), std::string::npos);
}

TEST(BoardSimulatorOptionsTest, VersionPrintsTheProjectsVersion) {
    ChildProcess board(Simulator({"--version"}));
    EXPECT_EQ(board.WaitForExit(ChildProcess::Patience), 0);
    // The literals are joined at compile time, and the whole output is compared, so one extra line
    // would fail.
    EXPECT_EQ(board.RestOfStdout(), "tolvik-board " TOLVIK_VERSION "\n");
    EXPECT_EQ(board.Stderr(), "");
}

// One faulty command line. The message is searched for within stderr, so text around it may change
// without breaking the case.
struct BadArguments {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

// gtest finds this by argument type and prints the case's name instead of the raw contents of the
// struct.
void PrintTo(const BadArguments& arguments, std::ostream* os) {
    *os << arguments.name;
}

class BoardSimulatorBadArgumentsTest : public ::testing::TestWithParam<BadArguments> {};

// Status 2 stands for a wrong command line, apart from the 1 given when the path is occupied by an
// ordinary file.
TEST_P(BoardSimulatorBadArgumentsTest, ExitsWithStatus2AndSaysWhy) {
    ChildProcess board(Simulator(GetParam().arguments));
    EXPECT_EQ(board.WaitForExit(ChildProcess::Patience), 2);
    EXPECT_EQ(board.RestOfStdout(), "");
    EXPECT_NE(board.Stderr().find(GetParam().message), std::string::npos);
}

// OnlyLog shows that an option does not count as the path, and TwoPaths that a second path is
// refused instead of replacing the first.
INSTANTIATE_TEST_SUITE_P(BoardSimArguments, BoardSimulatorBadArgumentsTest,
                         ::testing::Values(BadArguments{"None", {}, "missing PATH"},
                                           BadArguments{"OnlyLog", {"--log"}, "missing PATH"},
                                           BadArguments{"UnknownOption",
                                                        {"/tmp/x", "--bogus"},
                                                        "unknown option '--bogus'"},
                                           BadArguments{"TwoPaths",
                                                        {"/nonexistent/a", "/nonexistent/b"},
                                                        "only one PATH may be given"}),
                         CaseName());

} // namespace
