// SPDX-License-Identifier: MIT
#include "link/DeviceNode.h"
#include "link/EComPort.h"
#include "link/PosixTerminal.h"
#include "link/TComPort.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Counts the openings of one file through inotify.
class OpenWatch {
public:
    // fd_ is declared before watch_ and so is set first, as the watch needs it. Non-blocking, so
    // that reading an empty queue returns at once instead of hanging the test.
    explicit OpenWatch(const std::string& path)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(fd_ >= 0 ? inotify_add_watch(fd_, path.c_str(), IN_OPEN) : -1) {}
    ~OpenWatch() {
        if (fd_ >= 0)
            close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // To be asserted before a count is relied on: without a watch, Openings() would be 0 whatever
    // happened to the file.
    bool Watching() const { return watch_ >= 0; }
    // Reads until the queue is empty, when read gives -1. The events are used up by this, so a
    // second call counts only openings made since the first.
    int Openings() const {
        int openings = 0;
        std::array<char, 4096> events{};
        for (ssize_t n; (n = read(fd_, events.data(), events.size())) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
                openings += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                // Records vary in length: a fixed header, then len bytes of name. For a watched
                // file len is 0, so two openings read together lie one header size apart.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return openings;
    }

private:
    int fd_;
    int watch_;
};

TEST(PortClaimTest, ThePseudoTerminalMultiplexerIsRefusedAsNoTerminalWithoutBeingOpened) {
    TempFolder dir;
    // Programs open /dev/ptmx all the time; its twin in /dev/pts is left to us.
    OpenWatch watch("/dev/pts/ptmx");
    ASSERT_TRUE(watch.Watching());
    // The same device by bare name, by both full paths and through a symbolic link, so the refusal
    // cannot rest on the spelling of the name.
    const std::vector<std::string> ports{"ptmx", "/dev/ptmx", "/dev/pts/ptmx",
                                         dir.PointLink("board", "/dev/pts/ptmx")};
    for (const std::string& name : ports) {
        SCOPED_TRACE(name);
        TComPort port;
        int events = 0;
        port.OnAfterOpen = [&] { ++events; };
        port.OnAfterClose = [&] { ++events; };
        port.SetPort(name);
        EXPECT_EQ(FailureOf<EComPort>([&] { port.SetConnected(true); }),
                  "Unable to open com port (win error code: 25)");
        EXPECT_FALSE(port.Connected());
        // Neither handler may run, as the link was never open; 25 in the message is ENOTTY.
        EXPECT_EQ(events, 0);
        ASSERT_TRUE(port.LastOpenFailure());
        EXPECT_EQ(port.LastOpenFailure()->error, ENOTTY);
    }
    EXPECT_EQ(watch.Openings(), 0);
}

// Refused as no serial port, and never opened: an opening would already be a change to it.
void ExpectRefusedUnopened(const std::string& name) {
    SCOPED_TRACE(name);
    // inotify follows symbolic links, so for a link this watches the device behind it. The watch
    // starts here, and openings the caller made earlier do not count.
    OpenWatch watch(name);
    ASSERT_TRUE(watch.Watching());
    TComPort port;
    port.SetPort(name);
    EXPECT_EQ(FailureOf<EComPort>([&] { port.SetConnected(true); }),
              "Unable to open com port (win error code: 25)");
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(watch.Openings(), 0);
}

TEST(PortClaimTest, TheConsolesAreRefusedAsNoTerminalWithoutBeingOpened) {
    TempFolder dir;
    const std::vector<std::string> consoles{"/dev/tty", "/dev/console", "/dev/tty0", "/dev/tty1",
                                            "/dev/tty63"};
    // A container may lack the console nodes; /dev/tty is everywhere.
    for (const std::string& name : consoles)
        if (std::filesystem::exists(name))
            ExpectRefusedUnopened(name);
    // Checked without the exists() test, so at least one console is covered on each run, here
    // through a link.
    ExpectRefusedUnopened(dir.PointLink("board", "/dev/tty"));
}

// Our own terminal, under whatever name, here a pseudo-terminal as in a terminal window.
TEST(PortClaimTest, TheProgramsOwnTerminalIsRefusedWithoutBeingOpened) {
    PseudoTerminal screen{{.kernelSettings = true}};
    TempFolder dir;
    // Done in a child, because setsid and the new controlling terminal would otherwise stay with
    // the test process for the tests after it.
    const ForkedChild::Outcome outcome = ForkedChild::Run(
        [&] {
            ASSERT_GE(setsid(), 0);
            // Opened without O_NOCTTY by a session leader, it becomes the session's terminal.
            const int fd = open(screen.SlavePath().c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            // Proves that the terminal really became the controlling one; otherwise the refusals
            // below would be tested on an ordinary pseudo-terminal.
            ASSERT_EQ(tcgetpgrp(fd), getpgrp());
            ExpectRefusedUnopened(screen.SlavePath());
            ExpectRefusedUnopened(dir.PointLink("board", screen.SlavePath()));
        },
        {});
    // Checks that fail in the child are failures of another process, so its outcome has to be
    // checked here.
    EXPECT_EQ(outcome, ForkedChild::Outcome::Passed);
    // The same pseudo-terminal is an ordinary port to a process it does not control.
    TComPort port;
    port.SetPort(screen.SlavePath());
    port.SetConnected(true);
    EXPECT_TRUE(port.Connected());
}

struct KindCase {
    std::string path;
    bool serial;
};

TEST(PortClaimTest, OnlyTerminalsOfTheMachinesOwnHardwareCountAsRealSerialDevices) {
    PseudoTerminal board{{.kernelSettings = true, .keepSlaveOpen = true}};
    TempFolder dir;
    std::ofstream(dir / "file") << "not a device";
    std::vector<KindCase> cases{
        {board.SlavePath(), false},
        {"/dev/ptmx", false},
        {"/dev/null", false},
        {(dir / "file").string(), false},
    };
    // Where the system lists its first UART among its terminals.
    if (std::filesystem::exists("/sys/class/tty/ttyS0") && std::filesystem::exists("/dev/ttyS0"))
        cases.push_back({"/dev/ttyS0", true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat node {};
        // stat has to succeed first: the check gets the node's data and not its path, and a zeroed
        // struct would pass for "not serial".
        ASSERT_EQ(stat(c.path.c_str(), &node), 0);
        EXPECT_EQ(IsRealSerialDevice(node), c.serial);
    }
}

// Put in place of the real check, it makes a pseudo-terminal count as hardware, so the steps meant
// for serial devices run without any.
bool AlwaysSerial(const struct stat&) {
    return true;
}

TEST(PortClaimTest, ADeviceWeMayNotOpenNamesTheGroupThatOwnsIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the device to group dialout needs root";
    // Null when the group does not exist, and gr_gid is read through it below.
    const group* dialout = getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "this system has no group dialout";
    PseudoTerminal board{{.kernelSettings = true, .keepSlaveOpen = true}};
    ASSERT_EQ(chown(board.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    // Read and write for root and the group, nothing for others, so a process that is neither is
    // refused with EACCES, which is 13.
    ASSERT_EQ(chmod(board.SlavePath().c_str(), 0660), 0);

    // Refused by the system's open, and by our own look before searching for holders.
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "as a serial device" : "as a pseudo-terminal");
        // The child gives up root, since root may open the device whatever its mode and no refusal
        // would come.
        const ForkedChild::Outcome outcome = ForkedChild::Run(
            [&] {
                PortChecks checks;
                if (serial)
                    checks.isSerialDevice = AlwaysSerial;
                TComPort port{std::make_unique<PosixTerminal>(checks)};
                port.SetPort(board.SlavePath());
                EXPECT_THROW(port.SetConnected(true), EComPort);
                // Copied out and asserted before use: the members below are read from an optional
                // that is empty when no failure was recorded.
                const std::optional<OpenFailure> why = port.LastOpenFailure();
                ASSERT_TRUE(why);
                EXPECT_EQ(why->message, "Unable to open com port (win error code: 13)");
                EXPECT_EQ(why->deviceGroup, "dialout");
            },
            {.withoutRoot = true});
        EXPECT_EQ(outcome, ForkedChild::Outcome::Passed);
    }
}

} // namespace
