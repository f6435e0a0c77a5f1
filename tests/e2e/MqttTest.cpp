// SPDX-License-Identifier: MIT
#include "settings/ini/IniFile.h"
#include "tests/e2e/BoardSimulator.h"
#include "tests/e2e/MqttBroker.h"
#include "tests/e2e/PanelWindow.h"
#include "tests/e2e/Polling.h"
#include "tests/e2e/ReplayOf.h"
#include "tests/e2e/ServeFixture.h"
#include "tests/e2e/VirtualScreen.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

const std::string Topic = "lab/bench1";

// The panel's client id, from the broker's log line of its connect.
std::string NodeOf(const std::string& brokerLog) {
    const std::string mark = " as tolvik_";
    const std::size_t at = brokerLog.find(mark);
    if (at == std::string::npos)
        return "<no panel connected>";
    const std::size_t begin = at + 4;
    return brokerLog.substr(begin, brokerLog.find(' ', begin) - begin);
}

// The sum of the numbers that follow `mark` in `log`, one per line that has it.
long long SumAfter(const std::string& log, const std::string& mark) {
    long long sum = 0;
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        sum += std::stoll(log.substr(at + mark.size()));
    return sum;
}

std::size_t CountOf(const std::string& log, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1))
        ++count;
    return count;
}

// The panel's peak resident memory so far, in KiB, from /proc.
long long PeakMemoryKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

// `tolvik serve` as an MQTT client of a real broker; the other side is mosquitto_pub and
// mosquitto_sub only, the board the real simulator.
class MqttTest : public ServeFixture {
protected:
    std::filesystem::path passwordFile = folder / "mqtt-password";
    std::unique_ptr<MqttBroker> broker;
    std::unique_ptr<ChildProcess> panel;
    std::string host = "127.0.0.1"; // the broker's certificate names this address only

    void StartBroker(bool tls = false, const std::string& refusedSubscription = "") {
        broker = std::make_unique<MqttBroker>(folder.path(), tls, refusedSubscription);
        broker->Start();
        WriteWholeFile(passwordFile, broker->Password() + "\n");
        ASSERT_EQ(::chmod(passwordFile.c_str(), 0600), 0);
    }

    // Relays 1 and 3 on, relay 1 named; `extra` goes into [Mqtt].
    void WriteSettings(const std::string& extra = "", std::string port = "",
                       const std::string& topic = Topic) {
        if (port.empty())
            port = std::to_string(broker->Port());
        WriteWholeFile(settings, "[Serial]\nCom=" + boardLink.string() +
                                     "\n[Output]\nValue=5\n[Names]\n1=Pump ; main\n[Mqtt]\n"
                                     "Host=" +
                                     host + "\nPort=" + port + "\nUser=" + MqttBroker::User +
                                     "\nPasswordFile=" + passwordFile.string() +
                                     "\nTopic=" + topic + "\n" + extra);
    }

    // The service, its output kept in serve.log.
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
    // What the panel published and the broker keeps: every retained message under the base
    // topic but commands and the panel's claim of the topic (MqttHomeAssistantTest).
    std::map<std::string, std::string> Published() const {
        std::map<std::string, std::string> messages = broker->Retained(Topic + "/#");
        std::erase_if(messages, [](const auto& message) {
            return message.first.ends_with("/set") || message.first == Topic + "/owner";
        });
        return messages;
    }
    // What a panel with relays `on` publishes, all of it retained.
    static std::map<std::string, std::string> StatesOf(std::uint8_t on, const char* link) {
        std::map<std::string, std::string> states{{Topic + "/availability", "online"},
                                                  {Topic + "/link", link}};
        for (int relay = 1; relay <= 8; ++relay)
            states[Topic + "/relay/" + std::to_string(relay)] =
                (on >> (relay - 1) & 1) != 0 ? "ON" : "OFF";
        return states;
    }
    // "R3=": appended piece by piece, as GCC 12 at -O3 warns falsely (-Wrestrict) on "R" + string.
    static std::string CommandPrefix(int relay) {
        std::string prefix(1, 'R');
        prefix += std::to_string(relay);
        prefix += '=';
        return prefix;
    }
    // How many commands for relay `relay` the board has received since `before` entries.
    std::size_t CommandsFor(int relay, std::size_t before) const {
        const std::vector<std::string> all = board->Received();
        const std::string prefix = CommandPrefix(relay);
        return static_cast<std::size_t>(
            std::count_if(all.begin() + static_cast<long>(std::min(before, all.size())), all.end(),
                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    // Whether relay `relay`'s last command to the board switched it on.
    bool LastSentOn(int relay) const {
        const std::vector<std::string> all = board->Received();
        const std::string prefix = CommandPrefix(relay);
        const auto last = std::find_if(all.rbegin(), all.rend(), [&](const std::string& c) {
            return c.rfind(prefix, 0) == 0;
        });
        return last != all.rend() && *last == prefix + "1s";
    }
    // Up, connected and replayed: the panel's states on the broker and the board replayed.
    void ServeConnected() {
        StartService();
        ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(5)); })) << board->Log();
        ASSERT_TRUE(PollUntil([&] { return Published() == StatesOf(5, "open"); })) << ServeLog();
    }
};

TEST_F(MqttTest, StatesAndDiscoveryAreRetainedAndStatusSaysConnected) {
    StartBroker();
    WriteSettings();
    ServeConnected();

    // One device config; what it holds, MqttDiscoveryTest and MqttHomeAssistantTest show.
    const auto discovery = broker->Retained("homeassistant/#");
    ASSERT_EQ(discovery.size(), 1u) << ServeLog();
    const std::string config = discovery.begin()->second;
    EXPECT_EQ(discovery.begin()->first.rfind("homeassistant/device/tolvik_", 0), 0u);
    EXPECT_NE(config.find("\"name\":\"Pump ; main\""), std::string::npos) << config;
    EXPECT_NE(config.find("\"command_topic\":\"" + Topic + "/relay/1/set\""), std::string::npos);
    EXPECT_NE(config.find("\"name\":\"board\""), std::string::npos) << config;

    EXPECT_NE(Status().find("mqtt: connected to 127.0.0.1:" + std::to_string(broker->Port()) +
                            " as " + Topic + "\n"),
              std::string::npos)
        << Status();
    const std::string json = Call({"status", "--json"}).result.output;
    EXPECT_NE(json.find("\"mqtt\":{\"broker\":\"127.0.0.1:" + std::to_string(broker->Port()) +
                        "\",\"connected\":true,\"reason\":\"\",\"topic\":\"" + Topic + "\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(ServeLog().find("tolvik.mqtt: connected to 127.0.0.1"), std::string::npos);
    EXPECT_EQ(ServeLog().find(broker->Password()), std::string::npos);
    EXPECT_EQ(json.find(broker->Password()), std::string::npos);
}

TEST_F(MqttTest, CommandsSwitchTheBoardAsTheBusDoes) {
    StartBroker();
    WriteSettings();
    ServeConnected();

    broker->Publish(Topic + "/relay/2/set", "ON");
    EXPECT_TRUE(PollUntil([&] { return ReceivedSince(8, {"R2=1s"}); })) << board->Log();
    EXPECT_TRUE(PollUntil([&] { return StoredValue() == "7"; })) << StoredValue();
    EXPECT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/relay/2") == "ON"; }));
    EXPECT_NE(Status().find("relay 2: on"), std::string::npos) << Status();

    broker->Publish(Topic + "/relay/1/set", "TOGGLE");
    EXPECT_TRUE(PollUntil([&] { return ReceivedSince(8, {"R2=1s", "R1=0s"}); })) << board->Log();
    EXPECT_TRUE(PollUntil([&] { return StoredValue() == "6"; })) << StoredValue();
    EXPECT_TRUE(PollUntil([&] { return Published() == StatesOf(6, "open"); }));
    EXPECT_NE(ServeLog().find("relay 1 toggle: mqtt command"), std::string::npos) << ServeLog();

    // A command from the bus shows on the broker as well.
    const PanelCall off = Call({"off", "3"}, [&] {
        return ReceivedSince(8, {"R2=1s", "R1=0s", "R3=0s"});
    });
    ASSERT_TRUE(off.Done()) << Shown(off);
    EXPECT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/relay/3") == "OFF"; }));

    // A pulse: the opposite state, then the resting one again; the file keeps the rest.
    const std::size_t beforePulse = board->Received().size();
    broker->Publish(Topic + "/relay/4/set", "PULSE 300");
    EXPECT_TRUE(PollUntil([&] {
        return ReceivedSince(beforePulse, {"R4=1s", "R4=0s"});
    })) << board->Log();
    EXPECT_EQ(StoredValue(), "2");
    EXPECT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/relay/4") == "OFF"; }));
    EXPECT_NE(ServeLog().find("relay 4 pulse of 300 ms: mqtt command"), std::string::npos)
        << ServeLog();

    // With the link closed a command sends nothing and the topics keep the truth.
    const std::size_t received = board->Received().size();
    board->Unplug();
    ASSERT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/link") == "closed"; })) << ServeLog();
    broker->Publish(Topic + "/relay/6/set", "ON");
    EXPECT_TRUE(PollUntil([&] {
        return ServeLog().find("relay 6 on: mqtt command failed") != std::string::npos;
    })) << ServeLog();
    EXPECT_EQ(board->Received().size(), received);
    EXPECT_EQ(StoredValue(), "2");
    EXPECT_EQ(Published(), StatesOf(2, "closed"));
}

// The window carries the same bridge: its keys show on the broker, the broker's commands on the
// board and the window, and closing it says "offline".
TEST_F(MqttTest, TheWindowIsOnTheBrokerAsTheServiceIs) {
    StartBroker();
    WriteSettings();
    const VirtualScreen screen;
    PanelWindow window(screen, program, folder / "window.log", {bus.EnvironmentEntry()});
    ASSERT_TRUE(window.FindWindow()) << ReadWholeFile(folder / "window.log");
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(5)); })) << board->Log();
    ASSERT_TRUE(PollUntil([&] { return Published() == StatesOf(5, "open"); }))
        << ReadWholeFile(folder / "window.log");

    window.PressKeys("F2"); // relay 2 over
    EXPECT_TRUE(PollUntil([&] { return ReceivedSince(8, {"R2=1s"}); })) << board->Log();
    EXPECT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/relay/2") == "ON"; }));

    broker->Publish(Topic + "/relay/1/set", "OFF");
    EXPECT_TRUE(PollUntil([&] { return ReceivedSince(8, {"R2=1s", "R1=0s"}); })) << board->Log();
    EXPECT_TRUE(PollUntil([&] { return Published() == StatesOf(6, "open"); }));
    const std::string status = Status();
    EXPECT_NE(status.find("relay 1: off"), std::string::npos) << status;
    EXPECT_NE(status.find("mqtt: connected to 127.0.0.1:" + std::to_string(broker->Port())),
              std::string::npos)
        << status;

    window.RequestClose();
    EXPECT_EQ(window.WaitForExit(std::chrono::seconds(10)), 0);
    EXPECT_EQ(RetainedAt(Topic + "/availability"), "offline");
    EXPECT_EQ(StoredValue(), "6");
}

TEST_F(MqttTest, BadCommandsChangeNothing) {
    StartBroker();
    // A stale command the broker kept, delivered flagged as retained when the panel subscribes.
    broker->Publish(Topic + "/relay/4/set", "ON", true);
    WriteSettings();
    ServeConnected();

    const struct {
        const char* name;
        std::string topic;
        std::string payload;
    } bad[] = {
        {"unknown payload", Topic + "/relay/2/set", "MAYBE"},
        {"lower case", Topic + "/relay/2/set", "on"},
        {"relay 0", Topic + "/relay/0/set", "ON"},
        {"relay 9", Topic + "/relay/9/set", "ON"},
        {"payload over 64 bytes", Topic + "/relay/2/set", "ON" + std::string(63, ' ')},
        {"pulse too short", Topic + "/relay/2/set", "PULSE 9"},
        {"pulse too long", Topic + "/relay/2/set", "PULSE 3600001"},
    };
    for (const auto& message : bad)
        broker->Publish(message.topic, message.payload);
    // A good one last: once it is through, every bad one before it has been dealt with.
    broker->Publish(Topic + "/relay/8/set", "OFF");
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(8, {"R8=0s"}); })) << board->Log();
    EXPECT_EQ(StoredValue(), "5");
    EXPECT_EQ(Published(), StatesOf(5, "open"));

    const std::string log = ServeLog();
    std::size_t ignored = 0;
    for (std::size_t at = log.find("tolvik.mqtt: ignored: "); at != std::string::npos;
         at = log.find("tolvik.mqtt: ignored: ", at + 1))
        ++ignored;
    EXPECT_EQ(ignored, std::size(bad) + 1) << log;
    EXPECT_NE(log.find("retained"), std::string::npos) << log;
}

TEST_F(MqttTest, ABrokerRestartedWithNothingKeptGetsEverythingBack) {
    StartBroker();
    WriteSettings();
    ServeConnected();

    broker->Stop();
    EXPECT_TRUE(PollUntil([&] {
        return Status().find("mqtt: not connected to") != std::string::npos;
    })) << Status();
    // Meanwhile the panel serves its other faces at once.
    const PanelCall on = Call({"on", "5"}, [&] { return ReceivedSince(8, {"R5=1s"}); });
    ASSERT_TRUE(on.Done()) << Shown(on);
    EXPECT_TRUE(ReceivedSince(8, {"R5=1s"})) << board->Log();
    EXPECT_EQ(StoredValue(), "21");

    broker->Start();
    EXPECT_TRUE(
        PollUntil([&] { return Published() == StatesOf(21, "open"); }, std::chrono::seconds(45)))
        << ServeLog();
    EXPECT_EQ(broker->Retained("homeassistant/#").size(), 1u);
    EXPECT_NE(ServeLog().find("tolvik.mqtt: lost the connection"), std::string::npos) << ServeLog();
    EXPECT_NE(Status().find("mqtt: connected to"), std::string::npos) << Status();
}

TEST_F(MqttTest, OfflineOnACleanStopAndAsTheLastWillOfAKilledPanel) {
    StartBroker();
    WriteSettings();
    ServeConnected();
    panel->Stop();
    EXPECT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/availability") == "offline"; }));
    // Said by the panel itself, which then left in good order: no last will was needed.
    const std::string client = "Client " + NodeOf(broker->Log());
    EXPECT_NE(broker->Log().find(client + " disconnected."), std::string::npos)
        << broker->Log() << ServeLog();
    EXPECT_EQ(broker->Log().find(client + " closed its connection"), std::string::npos)
        << broker->Log();

    ServeConnected();
    panel->Kill();
    EXPECT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/availability") == "offline"; }));
    EXPECT_NE(broker->Log().find(client + " closed its connection"), std::string::npos)
        << broker->Log();
}

TEST_F(MqttTest, APasswordFileOthersMayReadKeepsMqttOff) {
    StartBroker();
    WriteSettings();
    ASSERT_EQ(::chmod(passwordFile.c_str(), 0644), 0);
    StartService();
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(5)); })) << board->Log();
    EXPECT_TRUE(PollUntil([&] {
        return Status().find("mqtt: not connected to 127.0.0.1:" + std::to_string(broker->Port()) +
                             ": password file " + passwordFile.string() +
                             " may be read or written by others") != std::string::npos;
    })) << Status();
    EXPECT_NE(ServeLog().find("MQTT stays off"), std::string::npos) << ServeLog();
    EXPECT_TRUE(Published().empty());
}

TEST_F(MqttTest, TlsConnectsWithTheRightCaAndRefusesAStrangerOrAnotherName) {
    StartBroker(true);
    WriteSettings("CaFile=" + broker->CaFile().string() + "\n");
    ServeConnected();
    EXPECT_NE(Status().find("mqtt: connected to"), std::string::npos) << Status();
    panel->Stop();
    const std::map<std::string, std::string> before = Published();

    // A certificate signed by someone else; then the right CA's certificate for 127.0.0.1,
    // reached as "localhost", a name it does not carry.
    const std::vector<std::pair<std::string, std::filesystem::path>> refused{
        {"127.0.0.1", broker->StrangerCaFile()}, {"localhost", broker->CaFile()}};
    for (const auto& [name, caFile] : refused) {
        SCOPED_TRACE(name + " with " + caFile.filename().string());
        host = name;
        WriteSettings("CaFile=" + caFile.string() + "\n");
        StartService();
        EXPECT_TRUE(PollUntil([&] {
            return Status().find("certificate verify failed") != std::string::npos;
        })) << Status()
            << ServeLog();
        EXPECT_EQ(Published(), before);
        EXPECT_NE(ServeLog().find("tolvik.mqtt: cannot connect to"), std::string::npos)
            << ServeLog();
        panel->Stop();
    }
}

// Settings MQTT cannot work with keep it off, say why in status and the log naming the file
// or key, and send nothing at all: above all no password in clear where TLS was asked for. A
// pipe named as the CA file must not hang the panel either.
TEST_F(MqttTest, SettingsThatCannotWorkKeepMqttOffAndSendNothing) {
    const LoopbackListener listener;
    const std::string port = std::to_string(listener.Port());
    WriteWholeFile(passwordFile, "pa55-w0rd-for-the-test\n");
    ASSERT_EQ(::chmod(passwordFile.c_str(), 0600), 0);
    const std::filesystem::path missing = folder / "no-such-ca.pem";
    const std::filesystem::path pipe = folder / "ca-pipe.pem";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string extra;
        std::string topic;
        std::string reason;
    } cases[] = {
        {"missing CA file", "CaFile=" + missing.string() + "\n", Topic,
         "CA file " + missing.string() +
             " cannot be read: No such file or directory; set CaFile "
             "in [Mqtt] to the PEM file"},
        {"CA file a pipe", "CaFile=" + pipe.string() + "\n", Topic,
         "CA file " + pipe.string() + " is not a regular file; set CaFile in [Mqtt]"},
        {"topic with a control character", "", "lab/bench\a1",
         settings.string() + ": Topic in [Mqtt] holds a control character (U+0007); write it in "
                             "printable UTF-8 characters only; MQTT stays off"},
    };
    std::size_t received = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.extra, port, c.topic);
        StartService();
        ASSERT_TRUE(PollUntil([&] { return ReceivedSince(received, ReplayOf(5)); }))
            << board->Log();
        received += 8;
        EXPECT_TRUE(PollUntil([&] {
            return Status().find("mqtt: not connected to 127.0.0.1:" + port + ": " + c.reason) !=
                   std::string::npos;
        })) << Status();
        EXPECT_NE(ServeLog().find(c.reason), std::string::npos) << ServeLog();
        EXPECT_NE(ServeLog().find("MQTT stays off"), std::string::npos) << ServeLog();
        // It ends on SIGTERM as ever.
        panel->Signal(SIGTERM);
        EXPECT_EQ(panel->WaitForExit(std::chrono::seconds(10)), 0) << ServeLog();
        panel->Stop();
        EXPECT_EQ(listener.Received(), "");
    }
}

// A broker whose ACL refuses the subscription to the commands: the panel is connected and
// publishes, but no command can ever arrive, and it says so instead of plain "connected".
TEST_F(MqttTest, ASubscriptionTheBrokerRefusesIsSaid) {
    const std::string commands = Topic + "/relay/+/set";
    StartBroker(false, commands);
    WriteSettings();
    StartService();
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(5)); })) << board->Log();
    ASSERT_TRUE(PollUntil([&] { return RetainedAt(Topic + "/relay/1") == "ON"; })) << ServeLog();

    const std::string refused =
        "the broker refused the subscription to " + commands + ": check its ACL";
    EXPECT_TRUE(PollUntil([&] {
        return Status().find("mqtt: connected to 127.0.0.1:" + std::to_string(broker->Port()) +
                             " as " + Topic + ", but " + refused) != std::string::npos;
    })) << Status();
    EXPECT_NE(ServeLog().find("tolvik.mqtt: connected to 127.0.0.1:" +
                              std::to_string(broker->Port()) + " as " + Topic + ", but " + refused),
              std::string::npos)
        << ServeLog();
    const std::string json = Call({"status", "--json"}).result.output;
    EXPECT_NE(json.find("\"connected\":true,\"reason\":\"" + refused), std::string::npos) << json;
}

// A broker that takes the connection and never answers, and one that refuses the password:
// the panel serves its other faces all the same and says why it is not connected.
TEST_F(MqttTest, ASilentOrRefusingBrokerNeverHoldsThePanelUp) {
    StartBroker();
    // Listens, so a connect completes, but nothing ever reads or answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string silentPort = std::to_string(ntohs(address.sin_port));

    const struct {
        const char* name;
        std::string port;
        std::string password;
        std::string statusPart;
    } cases[] = {
        {"silent", silentPort, broker->Password(),
         "mqtt: not connected to 127.0.0.1:" + silentPort},
        {"wrong password", std::to_string(broker->Port()), "not-the-password",
         "the broker refused the connection: "},
    };
    std::size_t received = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings("", c.port); // relays 1 and 3 on again
        std::uint8_t value = 5;
        WriteWholeFile(passwordFile, c.password + "\n");
        StartService();
        ASSERT_TRUE(PollUntil([&] { return ReceivedSince(received, ReplayOf(value)); }))
            << board->Log();
        received += 8;
        const std::string toggled = (value & 2) != 0 ? "R2=0s" : "R2=1s";
        const PanelCall toggle =
            Call({"toggle", "2"}, [&] { return ReceivedSince(received, {toggled}); });
        ASSERT_TRUE(toggle.Done()) << Shown(toggle);
        EXPECT_TRUE(ReceivedSince(received, {toggled})) << board->Log();
        received += 1;
        value ^= 2;
        EXPECT_TRUE(PollUntil([&] { return Status().find(c.statusPart) != std::string::npos; }))
            << Status();
        EXPECT_TRUE(Published().empty());
        panel->Stop();
        ASSERT_TRUE(PollUntil([&] { return StoredValue() == std::to_string(value); }));
    }
    ::close(silent);
}

// A burst far beyond what a person or Home Assistant sends, though within the panel's backlog,
// reaches the board whole and in order: board, file and topics agree on the outcome.
TEST_F(MqttTest, ABurstOfCommandsAllReachTheBoard) {
    StartBroker();
    WriteSettings();
    ServeConnected();
    constexpr int Toggles = 20007; // relay 1 is on: an odd count leaves it off
    const std::unique_ptr<ChildProcess> burst =
        broker->Flood(Topic + "/relay/1/set", "TOGGLE", Toggles);
    ASSERT_TRUE(burst->WaitForExit(std::chrono::seconds(40)).has_value());

    EXPECT_TRUE(PollUntil([&] { return CommandsFor(1, 8) == Toggles; }, std::chrono::seconds(40)))
        << CommandsFor(1, 8);
    EXPECT_FALSE(LastSentOn(1));
    EXPECT_TRUE(PollUntil([&] { return StoredValue() == "4"; })) << StoredValue();
    EXPECT_TRUE(PollUntil([&] { return Published() == StatesOf(4, "open"); }));
    EXPECT_NE(Status().find("relay 1: off"), std::string::npos) << Status();
    EXPECT_EQ(ServeLog().find("dropped"), std::string::npos);
}

// A client publishing as fast as its socket allows: the panel serves its other faces all the
// while, keeps only a bounded backlog and says how many commands it dropped; every toggle it
// kept reached the board, so board, file and topics agree afterwards; and it stops when told.
TEST_F(MqttTest, AFloodOfCommandsIsBoundedAndNeverHoldsThePanelUp) {
    StartBroker();
    WriteSettings();
    ServeConnected();
    constexpr int Toggles = 60000;
    const std::string dropped = "tolvik.mqtt: dropped ";
    std::unique_ptr<ChildProcess> flood = broker->Flood(Topic + "/relay/1/set", "TOGGLE", Toggles);
    ASSERT_TRUE(PollUntil([&] { return CommandsFor(1, 8) > 0; })) << ServeLog().substr(0, 2000);

    // Meanwhile the bus is answered, and a command from it goes out (its answer waits for the
    // file, which the flood keeps busy: not asked here).
    const CommandResult status = Call({"status"}).result;
    EXPECT_EQ(status.status, 0) << status.errors;
    EXPECT_NE(status.output.find("mqtt: connected"), std::string::npos) << status.output;
    Run({"on", "5"});
    EXPECT_TRUE(PollUntil([&] { return CommandsFor(5, 8) == 1; }));

    ASSERT_TRUE(flood->WaitForExit(std::chrono::seconds(40)).has_value());
    // Nothing lost without a word: each toggle reached the board or was counted as dropped.
    EXPECT_TRUE(PollUntil(
        [&] {
            return static_cast<long long>(CommandsFor(1, 8)) + SumAfter(ServeLog(), dropped) ==
                   Toggles;
        },
        std::chrono::seconds(40)))
        << CommandsFor(1, 8) << " sent and " << SumAfter(ServeLog(), dropped) << " dropped";
    EXPECT_GT(SumAfter(ServeLog(), dropped), 0);
    const int relays = (LastSentOn(1) ? 1 : 0) | 4 | 16;
    EXPECT_TRUE(PollUntil([&] { return StoredValue() == std::to_string(relays); }))
        << StoredValue();
    EXPECT_TRUE(PollUntil(
        [&] { return Published() == StatesOf(static_cast<std::uint8_t>(relays), "open"); }));
    EXPECT_NE(Status().find(std::string("relay 1: ") + (LastSentOn(1) ? "on" : "off")),
              std::string::npos)
        << Status();

    // Told to stop in the middle of another flood, it stops, saying "offline" first.
    const std::size_t received = board->Received().size();
    flood = broker->Flood(Topic + "/relay/1/set", "TOGGLE", Toggles);
    ASSERT_TRUE(PollUntil([&] { return CommandsFor(1, received) > 0; }));
    panel->Signal(SIGTERM);
    EXPECT_EQ(panel->WaitForExit(std::chrono::seconds(20)), 0);
    EXPECT_EQ(RetainedAt(Topic + "/availability"), "offline");
}

// Bad messages as fast as a client can send them: ignored as ever, each said, but only a few
// lines a second; the rest are counted.
TEST_F(MqttTest, AFloodOfBadCommandsIsCountedNotLoggedOneByOne) {
    StartBroker();
    WriteSettings();
    ServeConnected();
    constexpr int Bad = 50000;
    const std::unique_ptr<ChildProcess> flood = broker->Flood(Topic + "/relay/2/set", "MAYBE", Bad);
    ASSERT_TRUE(flood->WaitForExit(std::chrono::seconds(40)).has_value());

    const auto counted = [&] {
        const std::string log = ServeLog();
        return static_cast<long long>(CountOf(log, "tolvik.mqtt: ignored: unknown command")) +
               SumAfter(log, "tolvik.mqtt: and ") + SumAfter(log, "tolvik.mqtt: dropped ");
    };
    EXPECT_TRUE(PollUntil([&] { return counted() == Bad; }, std::chrono::seconds(40))) << counted();
    const std::string log = ServeLog();
    EXPECT_LT(CountOf(log, "tolvik.mqtt: ignored: "), static_cast<std::size_t>(Bad / 10)) << log;
    EXPECT_NE(log.find("more MQTT messages ignored in the last second"), std::string::npos);
    EXPECT_EQ(CommandsFor(2, 8), 0u);
    EXPECT_EQ(Published(), StatesOf(5, "open"));
}

// A message far over a command's size is ignored without the panel ever copying it: the
// memory it holds at its peak grows by the library's reading of it, not by more.
TEST_F(MqttTest, AHugeMessageIsIgnoredWithoutBeingCopied) {
    StartBroker();
    WriteSettings();
    ServeConnected();
    constexpr std::size_t Huge = 32 * 1024 * 1024;
    const std::filesystem::path file = folder / "huge";
    WriteWholeFile(file, std::string(Huge, 'X'));
    const long long before = PeakMemoryKiB(panel->Pid());
    broker->PublishFile(Topic + "/relay/2/set", file);

    EXPECT_TRUE(PollUntil([&] {
        return ServeLog().find("tolvik.mqtt: ignored: a command of " + std::to_string(Huge) +
                               " bytes on " + Topic + "/relay/2/set is longer than 64") !=
               std::string::npos;
    })) << ServeLog();
    EXPECT_EQ(CommandsFor(2, 8), 0u);
    // The library holds it twice while reading it; a third copy would be the panel's.
    const long long grown = PeakMemoryKiB(panel->Pid()) - before;
    EXPECT_LT(grown, static_cast<long long>(Huge / 1024 * 5 / 2)) << grown << " KiB";
}

} // namespace
