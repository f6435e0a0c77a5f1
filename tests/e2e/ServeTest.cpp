// SPDX-License-Identifier: MIT
#include "tests/e2e/ServeFixture.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

using ServeTest = ServeFixture;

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

// Started as `tolvik serve 2>&1 | logger` whose logger has ended: every line it logs goes to a
// pipe nobody reads. The lines are lost; the service, its bus calls and its pulses are not.
TEST_F(ServeTest, ARefusedLogLineLosesTheLineNotTheService) {
    if (std::filesystem::exists("/run/systemd/journal/socket"))
        GTEST_SKIP() << "this machine has a journal; the switching log goes there, not to stderr";
    // The child takes the default action for SIGPIPE, whatever the test process does with it.
    const std::string brokenStderr = "import os, signal, sys\n"
                                     "signal.signal(signal.SIGPIPE, signal.SIG_DFL)\n"
                                     "read, write = os.pipe()\n"
                                     "os.close(read)\n"
                                     "os.dup2(write, 2)\n"
                                     "os.execv(sys.argv[1], sys.argv[1:])\n";
    ChildProcess service(ChildProcess::Options{
        .command = {"/usr/bin/python3", "-c", brokenStderr, program.string(), "serve"},
        .environment = Environment()});
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(16)); })) << board->Log();
    ASSERT_TRUE(PollUntil([&] { return Run({"status"}).status == 0; }));

    // Each switch is a line of the switching log on stderr.
    const CommandResult on = Run({"on", "3"});
    EXPECT_EQ(on.status, 0) << on.errors;
    const CommandResult pulse = Run({"pulse", "1", "100ms"});
    EXPECT_EQ(pulse.status, 0) << pulse.errors;
    EXPECT_TRUE(PollUntil([&] {
        return ReceivedSince(8, {"R3=1s", "R1=1s", "R1=0s"});
    })) << board->Log();
    EXPECT_TRUE(service.Running());
    EXPECT_EQ(Run({"status"}).status, 0);
    EXPECT_EQ(StoredValue(), "20");
    service.Stop();
    EXPECT_EQ(service.WaitForExit(std::chrono::seconds(10)), 0);
}

} // namespace
