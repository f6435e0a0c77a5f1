// SPDX-License-Identifier: MIT
#include "settings/ini/IniFile.h"
#include "tests/e2e/BoardSimulator.h"
#include "tests/e2e/Polling.h"
#include "tests/e2e/ReplayOf.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// The panel as a service, where there is no display: the real program with `serve`, the real
// simulator as the board, its bus a private one of the test's own.
class ServeTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path program = folder / "tolvik";
    std::filesystem::path settings = folder / "TOLVIK.ini";
    std::filesystem::path boardLink = folder / "board";
    PrivateBus bus{folder.path()};
    std::unique_ptr<BoardSimulator> board;

    void SetUp() override {
        std::filesystem::copy_file(TOLVIK_PANEL_BINARY, program);
        WriteWholeFile(settings, "[Serial]\nCom=" + boardLink.string() +
                                     "\nBaudRate=9600\n\n[Output]\nValue=16\n");
        board = std::make_unique<BoardSimulator>(boardLink, folder / "board.log");
        ASSERT_TRUE(PollUntil([&] { return board->Ready(); })) << board->Log();
    }

    std::vector<std::string> Environment() const {
        return {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", bus.EnvironmentEntry()};
    }
    std::unique_ptr<ChildProcess> Serve() const {
        return std::make_unique<ChildProcess>(ChildProcess::Options{
            .command = {program.string(), "serve"}, .environment = Environment()});
    }
    CommandResult Run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{program.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunCommand(command, Environment());
    }
    // Whether the board has received, since `before` entries, exactly `expected`.
    bool ReceivedSince(std::size_t before, const std::vector<std::string>& expected) const {
        const std::vector<std::string> all = board->Received();
        return all.size() >= before &&
               std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()) ==
                   expected;
    }
    std::string StoredValue() const { return IniFile(settings).ReadString("Output", "Value", ""); }
};

TEST_F(ServeTest, ServesTheBoardWithoutADisplayAndEndsCleanlyOnASignal) {
    auto service = Serve();
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(16)); })) << board->Log();

    // The command line reaches the service over the bus, as it reaches a window.
    ASSERT_TRUE(PollUntil([&] { return Run({"on", "2"}).status == 0; }));
    EXPECT_TRUE(PollUntil([&] { return ReceivedSince(8, {"R2=1s"}); })) << board->Log();
    EXPECT_EQ(StoredValue(), "18");
    const CommandResult status = Run({"status"});
    EXPECT_EQ(status.status, 0) << status.errors;
    EXPECT_NE(status.output.find("link: open (" + boardLink.string() + ")"), std::string::npos)
        << status.output;
    EXPECT_NE(status.output.find("relay 2: on"), std::string::npos) << status.output;

    // A second service on the same file says which runs and leaves port and file alone.
    const std::string before = ReadWholeFile(settings);
    const CommandResult second = Run({"serve"});
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.errors.find("already runs for " + settings.string()), std::string::npos)
        << second.errors;
    EXPECT_EQ(second.errors.find('\n'), second.errors.size() - 1) << second.errors;
    EXPECT_EQ(ReadWholeFile(settings), before);
    EXPECT_TRUE(ReceivedSince(9, {}));

    // Each ending signal ends it with exit 0 and frees the port and the lock: the next
    // service opens the same port and replays.
    std::size_t received = 9;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        service->Signal(signal);
        EXPECT_EQ(service->WaitForExit(std::chrono::seconds(10)), 0);
        service = Serve();
        EXPECT_TRUE(PollUntil([&] { return ReceivedSince(received, ReplayOf(18)); }))
            << board->Log();
        received += 8;
    }
    service->Stop();
}

} // namespace
