// SPDX-License-Identifier: MIT
#include "link/EComPort.h"
#include "link/TComPort.h"
#include "relays/RelayCommand.h"
#include "tests/link/LineSpeed.h"
#include "tests/support/FailureOf.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace tolvik;
using namespace tolvik::testing;
using namespace std::chrono_literals;

namespace {

// Drives a TComPort against a kernel pseudo-terminal and checks, byte for byte, what reaches the
// board's side. Fixture tests connect through Open, write relay commands such as R1=1s and read
// them back with board.Read. The numbers in expected messages are Linux errno values, such as 110
// for ETIMEDOUT and 5 for EIO. Filled carries the accepted bytes and the refusal message out of
// the fill loop, so that a caller can compare the queue with exactly what was accepted.
struct Filled {
    // Everything the link took, in order.
    std::string accepted;
    // The first failure, or nothing when the bounds ran out first.
    std::string failure;
};

// Writes varied commands until the link refuses one, within generous bounds.
Filled FillUntilRefused(TComPort& port) {
    Filled filled;
    // Both bounds end the loop even if the link never refuses. The failure text then stays empty,
    // which the caller's check of the message catches.
    const auto end = std::chrono::steady_clock::now() + 30s;
    for (int i = 0; filled.accepted.size() < 4'000'000 && std::chrono::steady_clock::now() < end;
         ++i) {
        // The number runs from 1 to 8 and the flag flips after each eight commands: i = 0 gives 1
        // and true, i = 8 gives 1 and false, i = 16 gives 1 and true again. Neighbours differ, so
        // a lost or doubled command shows in the comparison.
        const std::string command = RelayCommand(i % 8 + 1, i / 8 % 2 == 0);
        try {
            port.WriteStr(command);
        } catch (const EComPort& failure) {
            filled.failure = failure.what();
            break;
        }
        // Reached only when WriteStr returned, so a refused command is never counted as accepted.
        filled.accepted += command;
    }
    return filled;
}

// Members are destroyed in reverse order, so the link goes before the pseudo-terminal it is
// connected to.
class ComPortPtyTest : public ::testing::Test {
protected:
    PseudoTerminal board{{.kernelSettings = true, .keepSlaveOpen = true}};
    TComPort port;

    // The path is set first because a closed link only stores it; SetConnected does the opening,
    // and its exception would fail the calling test.
    void Open() {
        port.SetPort(board.SlavePath());
        port.SetConnected(true);
    }
};

// Both writes are read back as one run of ten bytes, so an added separator or line ending would
// show.
TEST_F(ComPortPtyTest, SendsExactlyTheCommandBytes) {
    Open();
    port.WriteStr("R3=1s");
    port.WriteStr("R8=0s");
    EXPECT_EQ(board.Read(10), "R3=1sR8=0s");
}

TEST_F(ComPortPtyTest, ControlLinesOfAPseudoTerminalCountAsSet) {
    Open();
    EXPECT_NO_THROW(port.SetDTR(true));
    EXPECT_NO_THROW(port.SetRTS(false));
}

// A refused second opening must also leave the first link working, which the write at the end
// proves.
TEST_F(ComPortPtyTest, ASecondOpeningOfAPortInUseFails) {
    Open();
    TComPort second;
    second.SetPort(board.SlavePath());
    try {
        second.SetConnected(true);
        ADD_FAILURE() << "the port was shared";
    } catch (const EComPort& failure) {
        // With start position 0, rfind can match only at the beginning, so this is a prefix test
        // that leaves the error number open.
        EXPECT_EQ(std::string(failure.what()).rfind("Unable to open com port (win error code: ", 0),
                  0u)
            << failure.what();
    }
    EXPECT_FALSE(second.Connected());

    port.WriteStr("R1=1s");
    EXPECT_EQ(board.Read(5), "R1=1s");
}

// The first TComPort is still alive here, so its claim on the device must be given up by
// SetConnected(false), not by its destructor.
TEST_F(ComPortPtyTest, AClosedPortCanBeOpenedAgainByAnother) {
    Open();
    port.SetConnected(false);

    TComPort next;
    next.SetPort(board.SlavePath());
    next.SetConnected(true);
    next.WriteStr("R2=0s");
    EXPECT_EQ(board.Read(5), "R2=0s");
}

TEST_F(ComPortPtyTest, AStoppedLineTakesNothingTheWriteTimesOutAndLaterCommandsArriveWhole) {
    Open();
    port.WriteStr("R1=1s");
    // TCOOFF suspends output on the slave, so the next write cannot hand over a single byte.
    ASSERT_EQ(tcflow(board.SlaveFd(), TCOOFF), 0);

    EXPECT_EQ(FailureOf<EComPort>([&] { port.WriteStr("R2=1s"); }),
              "WriteFile function failed (win error code: 110)");
    EXPECT_TRUE(port.Connected());

    ASSERT_EQ(tcflow(board.SlaveFd(), TCOON), 0);
    port.WriteStr("R3=0s");
    // R1 was queued before the stop and R3 after the restart; R2 must be missing as a whole.
    EXPECT_EQ(board.Read(10), "R1=1sR3=0s");
    // A further 200 ms of silence shows that no late piece of R2 follows.
    EXPECT_EQ(board.Read(1, 200ms), "");
}

TEST_F(ComPortPtyTest, AQueueNobodyReadsIsFilledWithWholeCommandsOnlyAndNothingOfTheRefusedOne) {
    Open();
    const Filled filled = FillUntilRefused(port);
    ASSERT_EQ(filled.failure, "WriteFile function failed (win error code: 110)");
    EXPECT_TRUE(port.Connected());
    std::cout << "[ measured ] a pseudo-terminal nobody reads took " << filled.accepted.size()
              << " bytes before the first time-out" << std::endl;

    // Draining the queue must give back the accepted commands unchanged; the short read after it
    // would reveal a fragment of the refused one.
    EXPECT_EQ(board.Read(filled.accepted.size()), filled.accepted);
    EXPECT_EQ(board.Read(1, 200ms), "");
    port.WriteStr("R8=1s");
    EXPECT_EQ(board.Read(5), "R8=1s");
}

// The reader thread plays the board while this thread writes. They share the two atomics; received
// belongs to the reader until the join, after which this thread may touch it.
TEST_F(ComPortPtyTest, AMasterReadingWholeCommandsGetsExactlyTheAcceptedOnesAcrossATimeOut) {
    Open();
    // The board reads some commands at a time, stops until a write has timed out, then reads on.
    std::atomic<int> timeOuts{0};
    std::atomic<bool> writerDone{false};
    std::string received;
    std::thread reader([&] {
        const auto stallAt = std::chrono::steady_clock::now() + 100ms;
        // Reads ask for 5, 10 and so on up to 200 bytes, then start again at 5, so whole commands
        // are taken in varying amounts.
        for (std::size_t chunk = 1; std::chrono::steady_clock::now() < stallAt;
             chunk = chunk % 40 + 1)
            received += board.Read(5 * chunk, 1ms);
        // The stall lets the queue fill. Checking writerDone as well keeps the join from hanging
        // if no write ever times out.
        while (timeOuts == 0 && !writerDone)
            std::this_thread::sleep_for(10ms);
        while (!writerDone)
            received += board.Read(5 * 40, 1ms);
    });

    std::string accepted;
    std::size_t afterTimeOut = 0;
    const auto end = std::chrono::steady_clock::now() + 20s;
    for (int i = 0; afterTimeOut < 5000 && std::chrono::steady_clock::now() < end; ++i) {
        const std::string command = RelayCommand(i % 8 + 1, i / 8 % 2 == 0);
        try {
            port.WriteStr(command);
            accepted += command;
            // Counts accepted commands only once a time-out has happened, so the loop goes on
            // until 5000 commands have followed the first one or 20 seconds are over.
            afterTimeOut += timeOuts > 0 ? 1 : 0;
        } catch (const EComPort& failure) {
            EXPECT_STREQ(failure.what(), "WriteFile function failed (win error code: 110)");
            ++timeOuts;
        }
    }
    // Must be set before the join, since the reader's last loop ends on nothing else.
    writerDone = true;
    reader.join();
    // Fetches what is still queued. The min keeps the unsigned subtraction from wrapping: 100
    // accepted and 105 received ask for 0 bytes, not for a huge number.
    received += board.Read(accepted.size() - std::min(accepted.size(), received.size()), 2s);

    std::cout << "[ measured ] a board reading whole commands got " << received.size()
              << " bytes across " << timeOuts.load() << " time-outs" << std::endl;
    EXPECT_GE(timeOuts.load(), 1);
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(received.size(), accepted.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long strings.
    EXPECT_TRUE(received == accepted) << "the board got other bytes than the accepted commands";
}

// Every command the link took was acknowledged and stored: a close must not throw any away.
TEST_F(ComPortPtyTest, ACloseDeliversEveryQueuedCommandToABoardThatReadsLate) {
    Open();
    std::string sent;
    // 1200 commands of five bytes make 6000 bytes, all written before the board reads its first
    // one.
    for (int i = 0; i < 1200; ++i) {
        const std::string command = RelayCommand(i % 8 + 1, i / 8 % 2 == 0);
        port.WriteStr(command);
        sent += command;
    }
    port.SetConnected(false);
    ASSERT_FALSE(port.Connected());
    const std::string arrived = board.Read(sent.size());
    ASSERT_EQ(arrived.size(), sent.size()) << "bytes arrived of those acknowledged";
    EXPECT_TRUE(arrived == sent) << "the commands arrived changed";
}

// The failed write must both raise and close the link, and OnAfterClose must fire once, not once
// for each path that notices the loss.
TEST_F(ComPortPtyTest, AnUnpluggedBoardFailsTheWriteAndClosesTheLink) {
    Open();
    int closes = 0;
    port.OnAfterClose = [&] { ++closes; };
    board.Unplug();

    EXPECT_EQ(FailureOf<EComPort>([&] { port.WriteStr("R1=1s"); }),
              "WriteFile function failed (win error code: 5)");
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(closes, 1);
}

// The link reopens on the port's path every tick: after an unplug that path must stay empty,
// never lead to a pseudo-terminal made afterwards (by this test or one running alongside).
TEST(ComPortUnplugTest, AnUnpluggedBoardsPathIsNeverGivenToALaterBoard) {
    if (geteuid() != 0)
        GTEST_SKIP() << "holding the number of a terminal the link holds exclusively needs root";
    PseudoTerminal unplugged; // the program is its only user, as with a real board
    TComPort port;
    port.SetPort(unplugged.SlavePath());
    port.SetConnected(true);
    unplugged.Unplug();
    port.CloseIfDeviceGone();
    ASSERT_FALSE(port.Connected());

    // Linux gives a new pseudo-terminal the lowest free number, so a number released by the unplug
    // would turn up among these three.
    const PseudoTerminal later[3];
    for (const PseudoTerminal& other : later)
        EXPECT_NE(other.SlavePath(), unplugged.SlavePath());
    EXPECT_EQ(FailureOf<EComPort>([&] { port.SetConnected(true); }),
              "Unable to open com port (win error code: 2)");
}

// The first check, with the board still there, must change nothing; the second must close the link
// although no write has failed.
TEST_F(ComPortPtyTest, AnUnpluggedBoardIsNoticedWithoutWriting) {
    Open();
    port.CloseIfDeviceGone();
    EXPECT_TRUE(port.Connected());

    board.Unplug();
    port.CloseIfDeviceGone();
    EXPECT_FALSE(port.Connected());
}

struct NotATerminal {
    std::string name;
    int error;
};

TEST(ComPortNotATerminalTest, IsRefusedAndLeftAsItWas) {
    TempFolder dir;
    const auto file = dir / "file";
    std::ofstream(file) << "keep me";
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

    // The file and the fifo can be opened but refuse terminal calls, hence ENOTTY; a folder
    // already fails when opened for writing.
    const std::vector<NotATerminal> cases{
        {"file", ENOTTY},
        {"folder", EISDIR},
        {"fifo", ENOTTY},
        {"missing", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TComPort port;
        // One counter serves both callbacks, so neither an open nor a close event may fire for a
        // refused path.
        int events = 0;
        port.OnAfterOpen = [&] { ++events; };
        port.OnAfterClose = [&] { ++events; };
        port.SetPort((dir / c.name).string());

        const std::string message =
            "Unable to open com port (win error code: " + std::to_string(c.error) + ")";
        EXPECT_EQ(FailureOf<EComPort>([&] { port.SetConnected(true); }), message);
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(events, 0);
        const std::optional<OpenFailure> why = port.LastOpenFailure();
        ASSERT_TRUE(why);
        EXPECT_EQ(why->message, message);
        EXPECT_EQ(why->error, c.error);
        EXPECT_EQ(why->device, (dir / c.name).string());
    }
    // The opening must neither truncate or write to an existing file nor create a missing one.
    EXPECT_EQ(ReadWholeFile(file), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

struct RateCase {
    TBaudRate rate;
    unsigned bitsPerSecond;
};

TEST(ComPortLineSpeedTest, EveryRateOfTheTableReachesTheDevice) {
    const std::vector<RateCase> cases{
        {TBaudRate::brCustom, 9600},   {TBaudRate::br110, 110},       {TBaudRate::br300, 300},
        {TBaudRate::br600, 600},       {TBaudRate::br1200, 1200},     {TBaudRate::br2400, 2400},
        {TBaudRate::br4800, 4800},     {TBaudRate::br9600, 9600},     {TBaudRate::br14400, 14400},
        {TBaudRate::br19200, 19200},   {TBaudRate::br38400, 38400},   {TBaudRate::br56000, 56000},
        {TBaudRate::br57600, 57600},   {TBaudRate::br115200, 115200}, {TBaudRate::br128000, 128000},
        {TBaudRate::br256000, 256000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BaudRateToStr(c.rate));
        // A fresh terminal for each row keeps a rate set by an earlier row from passing for this
        // one.
        PseudoTerminal board{{.kernelSettings = true, .keepSlaveOpen = true}};
        TComPort port;
        port.SetPort(board.SlavePath());
        port.SetBaudRate(c.rate);
        port.SetConnected(true);

        const LineSpeed speed = ReadLineSpeed(board.SlaveFd());
        EXPECT_EQ(speed.output, c.bitsPerSecond);
        EXPECT_EQ(speed.input, c.bitsPerSecond);
    }
}

TEST_F(ComPortPtyTest, TheLineIsRaw8N1WithoutHandshaking) {
    Open();
    termios line{};
    ASSERT_EQ(tcgetattr(board.SlaveFd(), &line), 0);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    // With OPOST off the kernel does not turn a line feed into carriage return and line feed, so
    // the write below comes back as six bytes, not seven.
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);

    port.WriteStr("R1=1s\n");
    EXPECT_EQ(board.Read(6), "R1=1s\n");
}

} // namespace
