#include "link/EComPort.h"
#include "link/TComPort.h"
#include "tests/link/LineSpeedProbe.h"
#include "tests/link/PtyBoard.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

std::string ContentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

class ComPortPtyTest : public ::testing::Test {
protected:
    PtyBoard board;
    TComPort port;

    void Open() {
        port.SetPort(board.SlavePath());
        port.SetConnected(true);
    }
};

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

TEST_F(ComPortPtyTest, ASecondOpeningOfAPortInUseFails) {
    Open();
    TComPort second;
    second.SetPort(board.SlavePath());
    try {
        second.SetConnected(true);
        ADD_FAILURE() << "the port was shared";
    } catch (const EComPort& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("Unable to open com port (win error code: ", 0),
                  0u)
            << failure.what();
    }
    EXPECT_FALSE(second.Connected());

    port.WriteStr("R1=1s");
    EXPECT_EQ(board.Read(5), "R1=1s");
}

TEST_F(ComPortPtyTest, AClosedPortCanBeOpenedAgainByAnother) {
    Open();
    port.SetConnected(false);

    TComPort next;
    next.SetPort(board.SlavePath());
    next.SetConnected(true);
    next.WriteStr("R2=0s");
    EXPECT_EQ(board.Read(5), "R2=0s");
}

TEST_F(ComPortPtyTest, AWriteNobodyReadsReturnsShortWithoutErrorOnceTheBufferIsFull) {
    Open();
    const std::string command = "R1=1s";
    std::string accepted;
    std::size_t last = command.size();
    // The kernel buffers some tens of kilobytes; the bound only guards against a runaway loop.
    while (last == command.size() && accepted.size() < 4'000'000) {
        ASSERT_NO_THROW(last = port.Write(command));
        accepted += command.substr(0, last);
    }
    ASSERT_LT(last, command.size());
    EXPECT_TRUE(port.Connected());

    EXPECT_EQ(board.Read(accepted.size()), accepted);
    port.WriteStr("R7=0s");
    EXPECT_EQ(board.Read(5), "R7=0s");
}

TEST_F(ComPortPtyTest, AnUnpluggedBoardFailsTheWriteAndClosesTheLink) {
    Open();
    int closes = 0;
    port.OnAfterClose = [&] { ++closes; };
    board.Unplug();

    try {
        port.WriteStr("R1=1s");
        ADD_FAILURE() << "the write succeeded";
    } catch (const EComPort& failure) {
        EXPECT_STREQ(failure.what(), "WriteFile function failed (win error code: 5)");
    }
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(closes, 1);
}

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
    TempDir dir;
    const auto file = dir.Path("file");
    std::ofstream(file) << "keep me";
    std::filesystem::create_directory(dir.Path("folder"));
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);

    const std::vector<NotATerminal> cases{
        {"file", ENOTTY},
        {"folder", EISDIR},
        {"fifo", ENOTTY},
        {"missing", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TComPort port;
        int events = 0;
        port.OnAfterOpen = [&] { ++events; };
        port.OnAfterClose = [&] { ++events; };
        port.SetPort(dir.Path(c.name).string());

        const std::string message =
            "Unable to open com port (win error code: " + std::to_string(c.error) + ")";
        try {
            port.SetConnected(true);
            ADD_FAILURE() << "opened";
        } catch (const EComPort& failure) {
            EXPECT_EQ(failure.what(), message);
        }
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(events, 0);
        const std::optional<OpenFailure> why = port.LastOpenFailure();
        ASSERT_TRUE(why);
        EXPECT_EQ(why->message, message);
        EXPECT_EQ(why->error, c.error);
        EXPECT_EQ(why->device, dir.Path(c.name).string());
    }
    EXPECT_EQ(ContentOf(file), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("missing")));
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
        PtyBoard board;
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
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);

    port.WriteStr("R1=1s\n");
    EXPECT_EQ(board.Read(6), "R1=1s\n");
}

} // namespace
