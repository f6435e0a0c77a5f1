// SPDX-License-Identifier: MIT
// Several boards on one machine: the real program as two named services and one window, each
// on a simulated board whose port's path ends in the same name, all on one private bus.
#include "settings/ini/IniFile.h"
#include "tests/e2e/BoardSimulator.h"
#include "tests/e2e/MqttBroker.h"
#include "tests/e2e/PanelCall.h"
#include "tests/e2e/PanelProgram.h"
#include "tests/e2e/PanelWindow.h"
#include "tests/e2e/Polling.h"
#include "tests/e2e/ReplayOf.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"

#include <array>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

// One board: its name (empty for the board without one), its settings file and simulator.
struct Board {
    std::string name;
    fs::path settings;
    fs::path port;
    std::unique_ptr<BoardSimulator> simulator;
};

class SeveralBoardsTest : public ::testing::Test {
protected:
    TempFolder folder;
    fs::path program = folder / "tolvik";
    fs::path runtime = folder / "run";
    PrivateBus bus{folder.path()};
    // The window's board has no name; its file is beside the program, the others' in folders
    // of their names there.
    std::array<Board, 3> boards{
        Board{"", folder / "TOLVIK.ini", folder / "p1/board", nullptr},
        Board{"bench2", folder / "bench2/TOLVIK.ini", folder / "p2/board", nullptr},
        Board{"bench3", folder / "bench3/TOLVIK.ini", folder / "p3/board", nullptr}};

    void SetUp() override {
        CopyPanelProgram(program);
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        int value = 1;
        for (Board& board : boards) {
            fs::create_directories(board.settings.parent_path());
            fs::create_directories(board.port.parent_path());
            WriteWholeFile(board.settings, "[Serial]\nCom=" + board.port.string() +
                                               "\nBaudRate=9600\n\n[Output]\nValue=" +
                                               std::to_string(value) + "\n");
            value *= 2;
            board.simulator = std::make_unique<BoardSimulator>(
                board.port, board.port.parent_path() / "board.log");
        }
        for (const Board& board : boards)
            ASSERT_TRUE(PollUntil([&] { return board.simulator->Ready(); }))
                << board.simulator->Log();
    }

    // What every panel of the test shares: the bus and the folder of the locks.
    std::vector<std::string> Shared() const {
        return {bus.EnvironmentEntry(), "XDG_RUNTIME_DIR=" + runtime.string()};
    }
    std::vector<std::string> Environment() const {
        std::vector<std::string> environment = Shared();
        environment.insert(environment.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
        return environment;
    }
    // The board without a name in a window on `screen`.
    std::unique_ptr<PanelWindow> Window(const VirtualScreen& screen) const {
        return std::make_unique<PanelWindow>(screen, program, folder / "window.log", Shared());
    }
    // A named board's window, or a second start of one, on `screen`.
    std::vector<std::string> WindowEnvironment(const VirtualScreen& screen) const {
        std::vector<std::string> environment = Shared();
        environment.insert(environment.end(), {screen.EnvironmentEntry(), "QT_QPA_PLATFORM=xcb"});
        return environment;
    }
    std::unique_ptr<ChildProcess> Serve(const Board& board) const {
        return std::make_unique<ChildProcess>(
            ChildProcess::Options{.command = {program.string(), "serve", "--board", board.name},
                                  .environment = Environment()});
    }
    CommandResult Run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{program.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunCommand(command, Environment());
    }
    PanelCall Call(const std::vector<std::string>& arguments,
                   const std::function<bool()>& carriedOut = {}) const {
        return UntilAnswered([&] { return Run(arguments); }, carriedOut);
    }
    // Each board's replay at the start, then exactly `after` for the board given.
    bool OnlyThisBoardGot(std::size_t board, const std::vector<std::string>& after) const {
        for (std::size_t each = 0; each < boards.size(); ++each) {
            std::vector<std::string> expected = ReplayOf(1 << each);
            if (each == board)
                expected.insert(expected.end(), after.begin(), after.end());
            if (boards[each].simulator->Received() != expected)
                return false;
        }
        return true;
    }
    std::string Logs() const {
        std::string logs;
        for (const Board& board : boards)
            logs += board.simulator->Log();
        return logs;
    }
};

TEST_F(SeveralBoardsTest, EachCommandReachesOnlyItsBoard) {
    const VirtualScreen screen;
    const std::unique_ptr<PanelWindow> window = Window(screen);
    const std::unique_ptr<ChildProcess> bench2 = Serve(boards[1]);
    const std::unique_ptr<ChildProcess> bench3 = Serve(boards[2]);
    ASSERT_TRUE(window->FindWindow()) << ReadWholeFile(folder / "window.log");
    ASSERT_TRUE(PollUntil([&] { return OnlyThisBoardGot(0, {}); })) << Logs();
    ASSERT_TRUE(PollUntil([&] { return Run({"--board", "bench3", "status"}).status == 0; }));
    ASSERT_TRUE(PollUntil([&] { return Run({"--board", "bench2", "status"}).status == 0; }));

    // By name, by the port's whole path, and the board without a name by default.
    const PanelCall byName =
        Call({"--board", "bench2", "on", "3"}, [&] { return OnlyThisBoardGot(1, {"R3=1s"}); });
    EXPECT_EQ(byName.result.status, 0) << byName.result.errors;
    EXPECT_TRUE(PollUntil([&] { return OnlyThisBoardGot(1, {"R3=1s"}); })) << Logs();

    const std::vector<std::string> bench3Got = {"R4=1s"};
    const PanelCall byPort = Call({"--port", boards[2].port.string(), "on", "4"}, [&] {
        return boards[2].simulator->Received().size() > ReplayOf(4).size();
    });
    EXPECT_EQ(byPort.result.status, 0) << byPort.result.errors;
    EXPECT_TRUE(PollUntil([&] { return boards[2].simulator->Received().back() == "R4=1s"; }))
        << Logs();
    EXPECT_EQ(boards[1].simulator->Received().back(), "R3=1s");

    const PanelCall unnamed =
        Call({"on", "8"}, [&] { return boards[0].simulator->Received().back() == "R8=1s"; });
    EXPECT_EQ(unnamed.result.status, 0) << unnamed.result.errors;
    EXPECT_EQ(boards[0].simulator->Received().back(), "R8=1s") << Logs();
    EXPECT_EQ(boards[1].simulator->Received().back(), "R3=1s");
    EXPECT_EQ(boards[2].simulator->Received().back(), "R4=1s");

    // Each file holds its own board's state only.
    EXPECT_TRUE(PollUntil(
        [&] { return IniFile(boards[1].settings).ReadString("Output", "Value", "") == "6"; }));
    EXPECT_TRUE(PollUntil(
        [&] { return IniFile(boards[2].settings).ReadString("Output", "Value", "") == "12"; }));
    EXPECT_TRUE(PollUntil(
        [&] { return IniFile(boards[0].settings).ReadString("Output", "Value", "") == "129"; }));

    // The list names every board; a status of the board without a name says the others run.
    const CommandResult list = Run({"list"});
    EXPECT_EQ(list.status, 0) << list.errors;
    for (const char* line : {"board bench2, ", "board bench3, "})
        EXPECT_NE(list.output.find(line), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(boards[0].port.string() + ", link open, settings " +
                               boards[0].settings.string()),
              std::string::npos)
        << list.output;
    const CommandResult status = Run({"status"});
    EXPECT_EQ(status.status, 0) << status.errors;
    EXPECT_NE(status.output.find("relay 8: on"), std::string::npos) << status.output;
    EXPECT_EQ(status.errors, "tolvik: this is the board without a name; 2 other boards run, bench2 "
                             "and bench3: choose one with --board NAME or --port PORT\n");
    const CommandResult named = Run({"--board=bench3", "status"});
    EXPECT_EQ(
        named.output.rfind("board: bench3\nlink: open (" + boards[2].port.string() + ")\n", 0), 0U)
        << named.output;
    EXPECT_EQ(named.errors, "");

    // The bus object says its board.
    const CommandResult property =
        RunCommand({"/usr/bin/busctl", "--user", "get-property",
                    "org.tolvik.Panel.instance" + std::to_string(bench2->Pid()),
                    "/org/tolvik/Panel", "org.tolvik.Panel1", "Board"},
                   Environment());
    EXPECT_EQ(property.output, "s \"bench2\"\n") << property.errors;

    // One board gone leaves the others answering; its name then reaches nothing.
    ASSERT_EQ(::kill(bench2->Pid(), SIGKILL), 0);
    ASSERT_TRUE(bench2->WaitForExit(std::chrono::seconds(10)));
    const CommandResult gone = Run({"--board", "bench2", "status"});
    EXPECT_EQ(gone.status, 3);
    EXPECT_NE(gone.errors.find("no panel runs for board bench2: start it with tolvik serve "
                               "--board bench2"),
              std::string::npos)
        << gone.errors;
    EXPECT_EQ(Run({"--board", "bench3", "status"}).status, 0);
    EXPECT_EQ(Run({"status"}).status, 0);
    EXPECT_TRUE(window->Running());
}

// A named board's window says which board it is, and a second start of the same board raises
// it instead of starting another.
TEST_F(SeveralBoardsTest, ABoardsWindowIsTitledWithItsName) {
    const VirtualScreen screen;
    const std::unique_ptr<ChildProcess> window = std::make_unique<ChildProcess>(
        ChildProcess::Options{.command = {program.string(), "--board", "bench3"},
                              .environment = WindowEnvironment(screen)});
    ASSERT_TRUE(PollUntil([&] {
        return boards[2].simulator->Received() == ReplayOf(4) || !window->Running();
    })) << Logs();
    ASSERT_TRUE(window->Running());
    const CommandResult title = RunCommand(
        {"/usr/bin/xdotool", "search", "--sync", "--name", "^bench3 \u2014 TOLVIK v1\\.0$"},
        {screen.EnvironmentEntry()}, std::chrono::seconds(20));
    EXPECT_EQ(title.status, 0) << title.errors;
    EXPECT_EQ(Run({"--board", "bench3", "status"}).status, 0);

    const CommandResult second = RunCommand({program.string(), "--board", "bench3"},
                                            WindowEnvironment(screen), std::chrono::seconds(15));
    EXPECT_EQ(second.status, 0) << second.errors;
    EXPECT_EQ(boards[2].simulator->Received(), ReplayOf(4)) << Logs();
    EXPECT_TRUE(window->Running());
    EXPECT_TRUE(boards[0].simulator->Received().empty());
    EXPECT_TRUE(boards[1].simulator->Received().empty());
}

// Over MQTT with default topics each board is its own topic and its own Home Assistant device,
// though the three ports' paths end alike.
TEST_F(SeveralBoardsTest, OverMqttEachBoardHasItsOwnTopicAndDevice) {
    MqttBroker broker(folder.path(), false);
    broker.Start();
    const fs::path passwordFile = folder / "mqtt-password";
    WriteWholeFile(passwordFile, broker.Password() + "\n");
    ASSERT_EQ(::chmod(passwordFile.c_str(), 0600), 0);
    for (const Board& board : boards) {
        std::string text = ReadWholeFile(board.settings);
        text += "[Mqtt]\nHost=127.0.0.1\nPort=" + std::to_string(broker.Port()) +
                "\nUser=" + MqttBroker::User + "\nPasswordFile=" + passwordFile.string() + "\n";
        WriteWholeFile(board.settings, text);
    }
    const VirtualScreen screen;
    const std::unique_ptr<PanelWindow> window = Window(screen);
    const std::unique_ptr<ChildProcess> bench2 = Serve(boards[1]);
    const std::unique_ptr<ChildProcess> bench3 = Serve(boards[2]);
    ASSERT_TRUE(window->FindWindow()) << ReadWholeFile(folder / "window.log");

    // The base topic of each board, from its retained availability.
    std::map<std::string, std::string> online;
    const auto availability = [&] {
        online.clear();
        for (const auto& [topic, payload] : broker.Retained("tolvik/+/availability"))
            online[topic.substr(0, topic.size() - std::string("/availability").size())] = payload;
        return online;
    };
    ASSERT_TRUE(PollUntil([&] {
        availability();
        return online.size() == 3 &&
               std::all_of(online.begin(), online.end(),
                           [](const auto& each) { return each.second == "online"; });
    })) << broker.Log();
    std::string bench2Topic;
    std::string bench3Topic;
    for (const auto& [topic, payload] : online) {
        if (topic.rfind("tolvik/bench2-", 0) == 0)
            bench2Topic = topic;
        if (topic.rfind("tolvik/bench3-", 0) == 0)
            bench3Topic = topic;
        EXPECT_EQ(topic.find("board"), std::string::npos) << topic; // never the port's name
    }
    ASSERT_FALSE(bench2Topic.empty());
    ASSERT_FALSE(bench3Topic.empty());

    // Three devices, each named after its board (the unnamed one after its port).
    std::map<std::string, std::string> devices;
    ASSERT_TRUE(PollUntil([&] {
        devices = broker.Retained("homeassistant/device/+/config");
        return devices.size() == 3;
    })) << broker.Log();
    std::set<std::string> names;
    for (const auto& [topic, config] : devices)
        for (const char* name :
             {"\"name\":\"bench2\"", "\"name\":\"bench3\"", "\"name\":\"board\""})
            if (config.find(name) != std::string::npos)
                names.insert(name);
    EXPECT_EQ(names.size(), 3U);

    // A command on one board's topic reaches that board alone.
    ASSERT_TRUE(PollUntil([&] { return OnlyThisBoardGot(0, {}); })) << Logs();
    broker.Publish(bench2Topic + "/relay/5/set", "ON");
    EXPECT_TRUE(PollUntil([&] { return OnlyThisBoardGot(1, {"R5=1s"}); })) << Logs();
    EXPECT_TRUE(PollUntil([&] {
        return broker.Retained(bench2Topic + "/relay/5")[bench2Topic + "/relay/5"] == "ON";
    }));

    // One board killed: its topic says so, the others stay online.
    ASSERT_EQ(::kill(bench3->Pid(), SIGKILL), 0);
    EXPECT_TRUE(PollUntil([&] { return availability()[bench3Topic] == "offline"; }))
        << broker.Log();
    availability();
    for (const auto& [topic, payload] : online) {
        if (topic != bench3Topic) {
            EXPECT_EQ(payload, "online") << topic;
        }
    }
    EXPECT_TRUE(window->Running());
}

struct BadStart {
    const char* what;
    std::vector<std::string> arguments;
};

// A bad name is a usage error before anything is touched: no folder, file, lock or port.
TEST_F(SeveralBoardsTest, BadBoardNamesExitTwoAndTouchNothing) {
    const BadStart starts[] = {
        {"a path", {"serve", "--board", "../bench2"}},
        {"a slash", {"serve", "--board=a/b"}},
        {"dots", {"--board", ".."}},
        {"empty", {"--board="}},
        {"a space", {"--board", "bench 2", "status"}},
        {"no name", {"serve", "--board"}},
        {"twice", {"serve", "--board", "a", "--board", "b"}},
        {"a control character", {"--board", "a\x1b[2Jb", "on", "1"}},
    };
    const std::vector<std::string> before = NamesIn(folder.path());
    for (const BadStart& start : starts) {
        SCOPED_TRACE(start.what);
        const CommandResult result = Run(start.arguments);
        EXPECT_EQ(result.status, 2) << result.errors;
        EXPECT_NE(result.errors.find("board"), std::string::npos) << result.errors;
        EXPECT_EQ(result.errors.find('\x1b'), std::string::npos) << result.errors;
    }
    EXPECT_EQ(NamesIn(folder.path()), before);
    EXPECT_TRUE(fs::is_empty(runtime));
    for (const Board& board : boards)
        EXPECT_TRUE(board.simulator->Received().empty()) << board.simulator->Log();
}

} // namespace
} // namespace tolvik::testing
