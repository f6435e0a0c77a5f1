// SPDX-License-Identifier: MIT
#include "tests/e2e/ServeFixture.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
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
    ASSERT_TRUE(PollUntil([&] { return Run({"status"}).status == 0; })); // on the bus
    const PanelCall switched = Call({"on", "2"}, [&] { return ReceivedFirstSince(8, {"R2=1s"}); });
    ASSERT_TRUE(switched.Done()) << Shown(switched);
    EXPECT_TRUE(PollUntil([&] { return ReceivedSince(8, {"R2=1s"}); })) << board->Log();
    EXPECT_EQ(StoredValue(), "18");
    const CommandResult status = Call({"status"}).result;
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
    // service opens the same port and replays. (SIGHUP reloads a service instead.)
    std::size_t received = 9;
    for (const int signal : {SIGTERM, SIGINT}) {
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

// What pipelined_calls.py printed: each outcome and how many calls had it.
std::map<std::string, int> Outcomes(const std::string& printed) {
    std::map<std::string, int> outcomes;
    std::istringstream lines(printed);
    std::string outcome;
    int count = 0;
    while (lines >> outcome >> count)
        outcomes[outcome] = count;
    return outcomes;
}

// A script's Toggle calls pipelined on one connection, and the service ended by SIGTERM in their
// midst: each call whose command went out hears that it was done (or that the store failed), the
// others that nothing was switched, before the service goes; board, file and answers agree.
// Where the signal falls among the calls varies, so it is sent in a few rounds.
TEST_F(ServeTest, EndingInAFloodOfCallsAnswersEveryCallWhoseCommandWentOut) {
    constexpr int Rounds = 3;
    constexpr int Calls = 300;
    constexpr double Gap = 0.5;  // milliseconds between two calls
    constexpr int EndAfter = 50; // replies
    auto service = Serve();
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(16)); })) << board->Log();
    std::size_t replayed = 8; // what the board received up to the end of the last replay
    int stored = 16;
    for (int round = 1; round <= Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(PollUntil([&] { return Run({"status"}).status == 0; }));
        const CommandResult flood =
            RunCommand({"/usr/bin/python3", TOLVIK_PIPELINED_CALLS, bus.Address(),
                        std::to_string(service->Pid()), "Toggle", "1", std::to_string(Calls),
                        std::to_string(Gap), std::to_string(EndAfter), "20"},
                       Environment(), std::chrono::seconds(30));
        ASSERT_EQ(flood.status, 0) << flood.errors;
        EXPECT_EQ(service->WaitForExit(std::chrono::seconds(10)), 0);
        std::map<std::string, int> outcomes = Outcomes(flood.output);
        std::printf("round %d, the calls' outcomes:\n%s", round, flood.output.c_str());
        EXPECT_EQ(outcomes["unanswered"], 0) << flood.output;
        EXPECT_GE(outcomes["ok"], EndAfter) << flood.output;

        // The next start replays the stored states after everything the last one sent.
        const int before = stored;
        stored = std::stoi(StoredValue());
        service = Serve();
        std::vector<std::string> received;
        ASSERT_TRUE(PollUntil([&] {
            received = board->Received();
            return received.size() >= replayed + 8 &&
                   std::vector<std::string>(received.end() - 8, received.end()) == ReplayOf(stored);
        })) << board->Log();
        const std::vector<std::string> toggles(received.begin() + static_cast<long>(replayed),
                                               received.end() - 8);
        replayed = received.size();
        for (const std::string& command : toggles)
            ASSERT_EQ(command.rfind("R1=", 0), 0u) << command;
        EXPECT_EQ(static_cast<int>(toggles.size()),
                  outcomes["ok"] + outcomes["org.tolvik.Panel1.Error.StoreFailed"])
            << flood.output;
        EXPECT_EQ((before ^ stored) & 1, static_cast<int>(toggles.size() % 2))
            << "board and file differ";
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
    const PanelCall on = Call({"on", "3"}, [&] { return ReceivedFirstSince(8, {"R3=1s"}); });
    EXPECT_TRUE(on.Done()) << Shown(on);
    const PanelCall pulse = Call({"pulse", "1", "100ms"}, [&] {
        return ReceivedFirstSince(8, {"R3=1s", "R1=1s"});
    });
    EXPECT_TRUE(pulse.Done()) << Shown(pulse);
    EXPECT_TRUE(PollUntil([&] {
        return ReceivedSince(8, {"R3=1s", "R1=1s", "R1=0s"});
    })) << board->Log();
    EXPECT_TRUE(service.Running());
    EXPECT_EQ(Call({"status"}).result.status, 0);
    EXPECT_EQ(StoredValue(), "20");
    service.Stop();
    EXPECT_EQ(service.WaitForExit(std::chrono::seconds(10)), 0);
}

} // namespace
