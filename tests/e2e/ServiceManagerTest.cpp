// SPDX-License-Identifier: MIT
// The service as systemd runs it: the notification socket (NOTIFY_SOCKET) that a Type=notify
// unit hands it, the journal's stream as its stderr (JOURNAL_STREAM), and SIGHUP for a reload.
#include "tests/e2e/ServeFixture.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// A socket of the test's own in place of systemd's: it keeps every datagram, each a message
// of "KEY=value" lines.
class NotifySocket {
public:
    explicit NotifySocket(std::filesystem::path path) : path_(std::move(path)) {
        socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
    }
    ~NotifySocket() { ::close(socket_); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    std::string EnvironmentEntry() const { return "NOTIFY_SOCKET=" + path_.string(); }

    // Every message so far, in order of arrival.
    const std::vector<std::string>& Messages() {
        char buffer[4096];
        for (;;) {
            const ssize_t length = ::recv(socket_, buffer, sizeof buffer, 0);
            if (length < 0)
                break;
            messages_.emplace_back(buffer, static_cast<std::size_t>(length));
        }
        return messages_;
    }
    // Whether a message from `from` on begins with `start` and holds `part`.
    bool Has(const std::string& start, const std::string& part = {}, std::size_t from = 0) {
        const std::vector<std::string>& all = Messages();
        return std::any_of(all.begin() + static_cast<long>(std::min(from, all.size())), all.end(),
                           [&](const std::string& message) {
                               return message.starts_with(start) &&
                                      message.find(part) != std::string::npos;
                           });
    }

private:
    std::filesystem::path path_;
    int socket_ = -1;
    std::vector<std::string> messages_;
};

class ServiceManagerTest : public ServeFixture {
protected:
    NotifySocket manager{folder / "notify"};

    std::unique_ptr<ChildProcess> ServeUnderSystemd(std::vector<std::string> extra = {}) const {
        std::vector<std::string> environment = Environment();
        environment.push_back(manager.EnvironmentEntry());
        environment.insert(environment.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(
            ChildProcess::Options{.command = {program.string(), "serve"},
                                  .environment = environment,
                                  .output = folder / "serve.log"});
    }
};

TEST_F(ServiceManagerTest, SaysWhenItServesWhatTheLinkDoesAndWhenItStops) {
    auto service = ServeUnderSystemd();
    ASSERT_TRUE(PollUntil([&] { return manager.Has("READY=1"); }));
    // By then it answers on the bus, as systemd's ordering promises those after it.
    EXPECT_EQ(Call({"status"}).result.status, 0);
    EXPECT_TRUE(PollUntil([&] {
        return manager.Has("STATUS=Link open on " + boardLink.string() + "; relays on: 5.");
    })) << ::testing::PrintToString(manager.Messages());

    ASSERT_TRUE(PollUntil([&] { return Run({"status"}).status == 0; })); // on the bus
    const PanelCall switched = Call({"on", "2"}, [&] { return ReceivedFirstSince(8, {"R2=1s"}); });
    ASSERT_TRUE(switched.Done()) << Shown(switched);
    EXPECT_TRUE(PollUntil([&] { return manager.Has("STATUS=", "relays on: 2, 5."); }))
        << ::testing::PrintToString(manager.Messages());

    // Pointed at a port that is not there and reloaded: the status says why the link is
    // closed and what to do, naming the settings file's key, since a service has no port list.
    const std::filesystem::path absent = folder / "absent";
    std::string text = ReadWholeFile(settings);
    text.replace(text.find(boardLink.string()), boardLink.string().size(), absent.string());
    WriteWholeFile(settings, text);
    service->Signal(SIGHUP);
    EXPECT_TRUE(PollUntil([&] {
        return manager.Has("STATUS=No device at " + absent.string(),
                           "set Com in " + settings.string() + " to its port, then reload");
    })) << ::testing::PrintToString(manager.Messages());

    service->Signal(SIGTERM);
    EXPECT_EQ(service->WaitForExit(std::chrono::seconds(10)), 0);
    EXPECT_TRUE(manager.Has("STOPPING=1"));
}

TEST_F(ServiceManagerTest, AReloadReadsPortAndNamesAgainAndKeepsTheRelayStates) {
    const std::filesystem::path otherLink = folder / "other-board";
    BoardSimulator other(otherLink, folder / "other-board.log");
    ASSERT_TRUE(PollUntil([&] { return other.Ready(); })) << other.Log();

    auto service = ServeUnderSystemd();
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(16)); })) << board->Log();
    ASSERT_TRUE(PollUntil([&] { return Run({"status"}).status == 0; })); // on the bus
    const PanelCall switched = Call({"on", "1"}, [&] { return ReceivedFirstSince(8, {"R1=1s"}); });
    ASSERT_TRUE(switched.Done()) << Shown(switched);
    ASSERT_TRUE(PollUntil([&] { return StoredValue() == "17"; }));

    // The user points the file at the other board and names a relay, then reloads.
    std::string text = ReadWholeFile(settings);
    text.replace(text.find(boardLink.string()), boardLink.string().size(), otherLink.string());
    WriteWholeFile(settings, text + "\n[Names]\n3=Pump\n");
    const std::size_t before = manager.Messages().size();
    service->Signal(SIGHUP);

    // The states the board was sent go to the new port in the replay of its opening.
    EXPECT_TRUE(PollUntil([&] { return other.Received() == ReplayOf(17); })) << other.Log();
    EXPECT_TRUE(manager.Has("RELOADING=1", "", before));
    EXPECT_TRUE(PollUntil([&] { return manager.Has("READY=1", "", before); }));
    EXPECT_TRUE(PollUntil([&] {
        return manager.Has("STATUS=Link open on " + otherLink.string(), "relays on: 1, 5.");
    })) << ::testing::PrintToString(manager.Messages());
    const CommandResult status = Call({"status"}).result;
    EXPECT_NE(status.output.find("Pump"), std::string::npos) << status.output;
    EXPECT_EQ(StoredValue(), "17");
    // The old board got nothing more, and the service still runs.
    EXPECT_TRUE(ReceivedSince(9, {})) << board->Log();
    EXPECT_TRUE(service->Running());
    const PanelCall toggle = Call({"toggle", "pump"}, [&] {
        const std::vector<std::string> received = other.Received();
        return !received.empty() && received.back() == "R3=1s";
    });
    EXPECT_TRUE(toggle.Done()) << Shown(toggle);
    EXPECT_TRUE(PollUntil([&] {
        const std::vector<std::string> received = other.Received();
        return !received.empty() && received.back() == "R3=1s";
    })) << other.Log();
    service->Stop();
}

TEST_F(ServiceManagerTest, LinesOnTheJournalsStreamCarryTheirPriority) {
    // JOURNAL_STREAM names the device and inode of the stream systemd connected; only a stderr
    // that is that stream gets the prefixes.
    const std::filesystem::path log = folder / "serve.log";
    WriteWholeFile(log, "");
    struct stat stream {};
    ASSERT_EQ(::stat(log.c_str(), &stream), 0);
    const std::string journal =
        "JOURNAL_STREAM=" + std::to_string(stream.st_dev) + ":" + std::to_string(stream.st_ino);
    auto service = ServeUnderSystemd({journal});
    ASSERT_TRUE(PollUntil([&] { return manager.Has("READY=1"); }));
    service->Signal(SIGHUP);
    EXPECT_TRUE(PollUntil([&] {
        return ReadWholeFile(log).find("<6>tolvik serve: read " + settings.string() + " again") !=
               std::string::npos;
    })) << ReadWholeFile(log);
    service->Stop();

    // Another stream of the same name: no prefixes.
    WriteWholeFile(log, "");
    const std::size_t before = manager.Messages().size();
    service = ServeUnderSystemd({"JOURNAL_STREAM=1:1"});
    ASSERT_TRUE(PollUntil([&] { return manager.Has("READY=1", "", before); }));
    service->Signal(SIGHUP);
    EXPECT_TRUE(PollUntil([&] {
        return ReadWholeFile(log).find("\ntolvik serve: read ") != std::string::npos ||
               ReadWholeFile(log).starts_with("tolvik serve: read ");
    })) << ReadWholeFile(log);
    EXPECT_EQ(ReadWholeFile(log).find("<6>"), std::string::npos) << ReadWholeFile(log);
    service->Stop();
}

} // namespace
