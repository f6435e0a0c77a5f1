// SPDX-License-Identifier: MIT
// The MQTT face as Home Assistant meets it: what a connect publishes and in which order, the
// discovery it removes, availability when the board goes, and one panel per topic.
#include "tests/e2e/BoardSimulator.h"
#include "tests/e2e/MqttBroker.h"
#include "tests/e2e/Polling.h"
#include "tests/e2e/ReplayOf.h"
#include "tests/e2e/ServeFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

const std::string Topic = "lab/bench1";
const std::string DevicePrefix = "homeassistant/device/tolvik_";

struct Message {
    std::string topic;
    std::string payload;
};

class MqttHomeAssistantTest : public ServeFixture {
protected:
    std::filesystem::path passwordFile = folder / "mqtt-password";
    std::unique_ptr<MqttBroker> broker;
    std::unique_ptr<ChildProcess> panel;
    std::unique_ptr<ChildProcess> watcher;

    void SetUp() override {
        ServeFixture::SetUp();
        broker = std::make_unique<MqttBroker>(folder.path(), false);
        broker->Start();
        WriteWholeFile(passwordFile, broker->Password() + "\n");
        ASSERT_EQ(::chmod(passwordFile.c_str(), 0600), 0);
    }

    // A panel's settings: its board, relays 1 and 3 on, `extra` at the end.
    std::string SettingsText(const std::filesystem::path& boardPath,
                             const std::string& extra = "") const {
        return "[Serial]\nCom=" + boardPath.string() +
               "\n[Output]\nValue=5\n[Mqtt]\nHost=127.0.0.1" +
               "\nPort=" + std::to_string(broker->Port()) + "\nUser=" + MqttBroker::User +
               "\nPasswordFile=" + passwordFile.string() + "\nTopic=" + Topic + "\n" + extra;
    }
    void StartService() {
        panel = std::make_unique<ChildProcess>(
            ChildProcess::Options{.command = {program.string(), "serve"},
                                  .environment = Environment(),
                                  .output = folder / "serve.log"});
    }
    std::string ServeLog() const { return ReadWholeFile(folder / "serve.log"); }
    std::string Status() const { return Call({"status"}).result.output; }
    std::string RetainedAt(const std::string& topic) const {
        const auto messages = broker->Retained(topic);
        const auto found = messages.find(topic);
        return found == messages.end() ? std::string("<none>") : found->second;
    }
    std::map<std::string, std::string> Discovery() const {
        return broker->Retained("homeassistant/#");
    }

    // Everything under the topic and the discovery prefix, as it comes, from now on: a
    // message of the test's own, seen, says the watcher is subscribed.
    void Watch() {
        watcher = broker->Watch({Topic + "/#", "homeassistant/#"}, folder / "watched.log");
        ASSERT_TRUE(PollUntil([&] {
            broker->Publish(Topic + "/watching", "yes");
            return !Watched().empty();
        }));
    }
    std::vector<Message> Watched() const {
        std::vector<Message> messages;
        std::istringstream lines(ReadWholeFile(folder / "watched.log"));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t space = line.find(' ');
            messages.push_back(
                {line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
        }
        return messages;
    }
    bool DeviceConfigWatched() const {
        for (const Message& message : Watched())
            if (message.topic.starts_with(DevicePrefix) && !message.payload.empty())
                return true;
        return false;
    }
};

TEST_F(MqttHomeAssistantTest, AConnectPublishesEachTopicOnceStatesBeforeDiscovery) {
    WriteWholeFile(settings, SettingsText(boardLink, "[Pulse]\n3=300ms\n"));
    Watch();
    StartService();
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(5)); })) << board->Log();
    ASSERT_TRUE(PollUntil([&] { return DeviceConfigWatched(); })) << ServeLog();

    // Nothing said twice: a topic is published again only when what it says changed (the
    // link may open after the connect, the relays come with the first replay).
    std::map<std::string, std::string> last;
    std::map<std::string, std::size_t> at;
    const std::vector<Message> watched = Watched();
    for (std::size_t index = 0; index < watched.size(); ++index) {
        const Message& message = watched[index];
        if (message.topic == Topic + "/watching") // the test's own
            continue;
        const auto said = last.find(message.topic);
        EXPECT_TRUE(said == last.end() || said->second != message.payload)
            << message.topic << " " << message.payload << " published twice";
        last[message.topic] = message.payload;
        at.emplace(message.topic, index);
    }

    std::string config;
    std::size_t configAt = 0;
    std::size_t retired = 0;
    for (std::size_t index = 0; index < watched.size(); ++index) {
        const Message& message = watched[index];
        if (message.topic.starts_with(DevicePrefix)) {
            config = message.payload;
            configAt = index;
        } else if (message.topic.starts_with("homeassistant/switch/tolvik_")) {
            // Earlier versions' per-entity configs, emptied so their entities go.
            EXPECT_EQ(message.payload, "") << message.topic;
            ++retired;
        }
    }
    EXPECT_EQ(retired, 8u);
    const std::vector<std::string> statesFirst = {
        Topic + "/owner",   Topic + "/availability", Topic + "/link",    Topic + "/relay/1",
        Topic + "/relay/2", Topic + "/relay/3",      Topic + "/relay/4", Topic + "/relay/5",
        Topic + "/relay/6", Topic + "/relay/7",      Topic + "/relay/8"};
    for (std::size_t index = 1; index < statesFirst.size(); ++index) {
        ASSERT_TRUE(at.contains(statesFirst[index])) << statesFirst[index];
        EXPECT_LT(at[statesFirst[index - 1]], at[statesFirst[index]]) << statesFirst[index];
    }
    EXPECT_LT(at[Topic + "/relay/8"], configAt);

    // The claim names this panel and the config it published.
    const std::string node = watched[configAt].topic.substr(
        std::string("homeassistant/device/").size(),
        watched[configAt].topic.size() - std::string("homeassistant/device//config").size());
    EXPECT_EQ(RetainedAt(Topic + "/owner")
                  .rfind("{\"discovery\":\"" + watched[configAt].topic + "\",\"host\":\"", 0),
              0u)
        << RetainedAt(Topic + "/owner");
    EXPECT_NE(RetainedAt(Topic + "/owner").find("\"node\":\"" + node + "\""), std::string::npos);

    // The pulse button's press is the panel's own pulse.
    EXPECT_NE(config.find("\"payload_press\":\"PULSE 300\""), std::string::npos) << config;
    const std::size_t before = board->Received().size();
    broker->Publish(Topic + "/relay/3/set", "PULSE 300");
    EXPECT_TRUE(PollUntil([&] {
        return ReceivedSince(before, {"R3=0s", "R3=1s"});
    })) << board->Log();
}

// Home Assistant's availability is the panel's (its last will) and the link's, both needed.
TEST_F(MqttHomeAssistantTest, TheBoardUnpluggedOrThePanelKilledMakesTheDeviceUnavailable) {
    WriteWholeFile(settings, SettingsText(boardLink));
    StartService();
    ASSERT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/link") == "open"; })) << ServeLog();
    ASSERT_TRUE(PollUntil([&] { return !Discovery().empty(); })) << ServeLog();
    Watch();

    board->Unplug();
    const std::optional<std::chrono::milliseconds> took = PollUntil([&] {
        for (const Message& message : Watched())
            if (message.topic == Topic + "/link" && message.payload == "closed")
                return true;
        return false;
    });
    ASSERT_TRUE(took) << ServeLog();
    // Measured for the record, never asserted: a slow machine must not fail the test.
    std::cout << "link closed on the broker " << took->count() << " ms after the unplug\n";

    board.reset();
    board = std::make_unique<BoardSimulator>(boardLink, folder / "board2.log");
    ASSERT_TRUE(
        PollUntil([&] { return RetainedAt(Topic + "/link") == "open"; }, std::chrono::seconds(20)))
        << ServeLog();
    // Killed, the panel leaves "open" behind; its last will's "offline" outvotes it.
    panel->Kill();
    EXPECT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/availability") == "offline"; }));
    EXPECT_EQ(RetainedAt(Topic + "/link"), "open");
}

TEST_F(MqttHomeAssistantTest, EmptyingDiscoveryRemovesWhatThePanelPublished) {
    WriteWholeFile(settings, SettingsText(boardLink));
    StartService();
    ASSERT_TRUE(PollUntil([&] { return Discovery().size() == 1; })) << ServeLog();
    const std::string topic = Discovery().begin()->first;

    // At a start with Discovery= empty.
    panel->Stop();
    WriteWholeFile(settings, SettingsText(boardLink, "Discovery=\n"));
    StartService();
    EXPECT_TRUE(PollUntil([&] { return Discovery().empty(); })) << ServeLog();
    EXPECT_TRUE(PollUntil([&] {
        return Status().find("Home Assistant discovery is off (Discovery= in [Mqtt]); what this "
                             "panel published there is removed") != std::string::npos;
    })) << Status();

    // At a reload: on again, then off again.
    WriteWholeFile(settings, SettingsText(boardLink));
    panel->Signal(SIGHUP);
    ASSERT_TRUE(PollUntil([&] { return Discovery().size() == 1; })) << ServeLog();
    EXPECT_EQ(Discovery().begin()->first, topic);
    WriteWholeFile(settings, SettingsText(boardLink, "Discovery=\n"));
    panel->Signal(SIGHUP);
    EXPECT_TRUE(PollUntil([&] { return Discovery().empty(); })) << ServeLog();

    // A prefix left for another: the old one's config goes, the new one's comes.
    WriteWholeFile(settings, SettingsText(boardLink));
    panel->Signal(SIGHUP);
    ASSERT_TRUE(PollUntil([&] { return Discovery().size() == 1; })) << ServeLog();
    WriteWholeFile(settings, SettingsText(boardLink, "Discovery=ha2\n"));
    panel->Signal(SIGHUP);
    EXPECT_TRUE(PollUntil([&] { return Discovery().empty(); })) << ServeLog();
    EXPECT_TRUE(PollUntil([&] { return broker->Retained("ha2/#").size() == 1; })) << ServeLog();
}

// Two panels told the same Topic: the first keeps it, the second stays off and says why,
// and takes it over once the first is gone.
TEST_F(MqttHomeAssistantTest, ASecondPanelOnATopicInUseStaysOffUntilTheFirstIsGone) {
    WriteWholeFile(settings, SettingsText(boardLink));
    StartService();
    ASSERT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/relay/1") == "ON"; })) << ServeLog();
    const std::string firstClaim = RetainedAt(Topic + "/owner");

    const std::filesystem::path second = folder / "second";
    std::filesystem::create_directory(second);
    std::filesystem::copy_file(program, second / "tolvik");
    BoardSimulator secondBoard(second / "board", second / "board.log");
    ASSERT_TRUE(PollUntil([&] { return secondBoard.Ready(); })) << secondBoard.Log();
    WriteWholeFile(second / "TOLVIK.ini", SettingsText(second / "board"));
    ChildProcess secondPanel({.command = {(second / "tolvik").string(), "serve"},
                              .environment = Environment(),
                              .output = second / "serve.log"});
    const auto secondLog = [&] { return ReadWholeFile(second / "serve.log"); };
    ASSERT_TRUE(PollUntil([&] {
        return secondLog().find("Topic " + Topic + " is in use by another panel (tolvik_") !=
               std::string::npos;
    })) << secondLog();
    EXPECT_NE(secondLog().find("give this board its own Topic in [Mqtt]; MQTT stays off"),
              std::string::npos)
        << secondLog();
    // The second serves its own board all the same, and commands reach the first only.
    ASSERT_TRUE(PollUntil([&] { return secondBoard.Received().size() >= 8; })) << secondBoard.Log();
    const std::size_t secondBefore = secondBoard.Received().size();
    broker->Publish(Topic + "/relay/2/set", "ON");
    EXPECT_TRUE(PollUntil([&] { return ReceivedSince(8, {"R2=1s"}); })) << board->Log();
    EXPECT_EQ(RetainedAt(Topic + "/owner"), firstClaim);
    EXPECT_EQ(secondBoard.Received().size(), secondBefore);

    // The first killed: its last will says offline, and the second takes the topic over.
    panel->Kill();
    ASSERT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/owner") != firstClaim; },
                          std::chrono::seconds(30)))
        << secondLog();
    EXPECT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/availability") == "online"; }));
    EXPECT_NE(secondLog().find("which is offline: this panel takes it over"), std::string::npos)
        << secondLog();
    EXPECT_EQ(Discovery().size(), 1u); // the first's device went with it
    broker->Publish(Topic + "/relay/4/set", "ON");
    EXPECT_TRUE(PollUntil([&] {
        const std::vector<std::string> all = secondBoard.Received();
        return std::find(all.begin() + static_cast<long>(secondBefore), all.end(), "R4=1s") !=
               all.end();
    })) << secondBoard.Log();
}

} // namespace
