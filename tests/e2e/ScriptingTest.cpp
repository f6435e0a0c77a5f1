// SPDX-License-Identifier: MIT
// The real panel on a private session bus, driven by programs nobody here wrote (busctl,
// gdbus, dbus-monitor) and by its own command line, with the real simulator as the board.
#include "tests/e2e/OtherWindow.h"
#include "tests/e2e/PanelCall.h"
#include "tests/e2e/PanelLayout.h"
#include "tests/e2e/PanelProgram.h"
#include "tests/e2e/PanelWindow.h"
#include "tests/e2e/Polling.h"
#include "tests/e2e/RealPanelFixture.h"
#include "tests/e2e/ReplayOf.h"
#include "tests/support/PrivateBus.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* Path = "/org/tolvik/Panel";
constexpr const char* Interface = "org.tolvik.Panel1";

// dbus-monitor's layout with every run of blanks and line ends made one blank.
std::string Flattened(const std::string& text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

ino_t Inode(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A process stopped for as long as this lives, as a debugger or a hung machine stops it.
class Stopped {
public:
    explicit Stopped(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~Stopped() { ::kill(pid_, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

private:
    pid_t pid_;
};

std::string Shown(const CommandResult& result) {
    return "status " + std::to_string(result.status) + "\nstdout: " + result.output +
           "\nstderr: " + result.errors;
}

class ScriptingTest : public RealPanelFixture {
protected:
    void SetUp() override {
        RealPanelFixture::SetUp();
        WriteSettings(18, "\n[Names]\n3=Pump\n5=Fan\n7=Light\n8=LIGHT\n");
        board_ = PlugIn("board.log");
    }

    // The panel, once it serves the bus and its link is open.
    PanelWindow& StartPanel() {
        panel_ = std::make_unique<PanelWindow>(screen_, program_, folder_ / "panel.log",
                                               std::vector<std::string>{bus_.EnvironmentEntry()});
        service_ = "org.tolvik.Panel.instance" + std::to_string(panel_->Pid());
        const bool up =
            PollUntil([&] { return Property("LinkOpen").output == "b true\n"; }).has_value();
        if (!up || !PollUntil([&] { return board_->Received() == ReplayOf(18); }))
            throw std::runtime_error("the panel never came up on the bus:\n" + board_->Log());
        if (!panel_->FindWindow())
            throw std::runtime_error("the panel's window never showed");
        return *panel_;
    }

    CommandResult Client(std::vector<std::string> command,
                         std::vector<std::string> environment = {}) {
        environment.push_back(bus_.EnvironmentEntry());
        return RunCommand(command, environment);
    }
    CommandResult Busctl(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"/usr/bin/busctl", "--user"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return Client(command);
    }
    CommandResult Property(const std::string& name) {
        return Busctl({"get-property", service_, Path, Interface, name});
    }
    CommandResult Gdbus(const std::string& method, const std::string& relay) {
        return Client({"/usr/bin/gdbus", "call", "--session", "--dest", service_, "--object-path",
                       Path, "--method", std::string(Interface) + "." + method, relay});
    }
    // The program as a command; never with a display, so none is needed.
    CommandResult Tolvik(const fs::path& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {}) {
        std::vector<std::string> command{"/usr/bin/env", "-u", "DISPLAY", "-u", "QT_QPA_PLATFORM"};
        command.insert(command.end(), environment.begin(), environment.end());
        command.push_back(program.string());
        command.insert(command.end(), arguments.begin(), arguments.end());
        return Client(command);
    }

    // The same, asked again while the panel answers late; `sent` (what the board has received
    // by then, when it changes anything) shows a late command carried out (PanelCall.h).
    PanelCall Answered(const std::vector<std::string>& arguments,
                       std::optional<std::vector<std::string>> sent = std::nullopt) {
        std::function<bool()> carriedOut;
        if (sent)
            carriedOut = [this, sent = *sent] { return ReceivedFirst(sent); };
        return UntilAnswered([&] { return Tolvik(program_, arguments); }, carriedOut);
    }
    // Whether what the board has received begins with `expected`.
    bool ReceivedFirst(const std::vector<std::string>& expected) {
        const std::vector<std::string> all = board_->Received();
        return all.size() >= expected.size() &&
               std::equal(expected.begin(), expected.end(), all.begin());
    }

    bool Received(const std::vector<std::string>& expected) {
        return PollUntil([&] {
                   return board_->Received().size() >= expected.size();
               }).has_value() &&
               board_->Received() == expected;
    }

    // Destroyed in reverse: panel and simulator go before the bus.
    PrivateBus bus_{folder_.path()};
    std::unique_ptr<BoardSimulator> board_;
    std::unique_ptr<PanelWindow> panel_;
    std::string service_;
};

TEST_F(ScriptingTest, BusctlAndGdbusSwitchTheRealPanelAndReadItsProperties) {
    PanelWindow& panel = StartPanel();
    struct Step {
        std::string what;
        std::function<CommandResult()> call;
        std::string command;
        int value;
    };
    const std::vector<Step> steps{
        {"busctl On 3",
         [&] {
             return Busctl({"call", service_, Path, Interface, "On", "u", "3"});
         },
         "R3=1s", 22},
        {"gdbus Toggle 5", [&] { return Gdbus("Toggle", "5"); }, "R5=0s", 6},
        {"busctl Off 2",
         [&] {
             return Busctl({"call", service_, Path, Interface, "Off", "u", "2"});
         },
         "R2=0s", 4},
        {"gdbus On 8", [&] { return Gdbus("On", "8"); }, "R8=1s", 132},
        {"busctl Toggle 5",
         [&] {
             return Busctl({"call", service_, Path, Interface, "Toggle", "u", "5"});
         },
         "R5=1s", 148},
    };
    std::vector<std::string> expected = ReplayOf(18);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const CommandResult result = step.call();
        EXPECT_EQ(result.status, 0) << Shown(result);
        expected.push_back(step.command);
        EXPECT_TRUE(Received(expected)) << board_->Log();
        EXPECT_EQ(StoredValue(), std::to_string(step.value));
        EXPECT_EQ(Property("Relays").output, "y " + std::to_string(step.value) + "\n");
    }
    EXPECT_EQ(board_->States(), 148);
    for (int relay = 1; relay <= 8; ++relay)
        EXPECT_EQ(panel.Pixel(RelayLamp(relay)), (148 >> (relay - 1)) & 1 ? Lime : Red) << relay;

    const std::pair<const char*, std::string> properties[] = {
        {"Relays", "y 148\n"},
        {"LinkOpen", "b true\n"},
        {"Port", "s \"" + boardLink_.string() + "\"\n"},
        {"SettingsFile", "s \"" + settings_.string() + "\"\n"},
        {"RelayNames", "as 8 \"\" \"\" \"Pump\" \"\" \"Fan\" \"\" \"Light\" \"LIGHT\"\n"},
    };
    for (const auto& [name, value] : properties) {
        const CommandResult result = Property(name);
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_EQ(result.output, value) << name;
    }

    const CommandResult introspection = Client(
        {"/usr/bin/gdbus", "introspect", "--session", "--dest", service_, "--object-path", Path});
    const std::string flat = Flattened(introspection.output);
    for (const char* member :
         {"interface org.tolvik.Panel1 {", "On(in u relay);", "Off(in u relay);",
          "Toggle(in u relay);", "Raise();", "readonly y Relays", "readonly b LinkOpen",
          "readonly s Port", "readonly s SettingsFile", "readonly as RelayNames"})
        EXPECT_NE(flat.find(member), std::string::npos) << member << "\n" << introspection.output;
}

TEST_F(ScriptingTest, DbusMonitorSeesPropertiesChangedForKeysCallsAndTheLink) {
    PanelWindow& panel = StartPanel();
    const fs::path log = folder_ / "monitor.log";
    ChildProcess monitor({.command = {"/usr/bin/dbus-monitor", "--session",
                                      "type='signal',interface='org.freedesktop.DBus.Properties',"
                                      "member='PropertiesChanged'"},
                          .environment = {bus_.EnvironmentEntry()},
                          .output = log});
    // It has become a monitor once it let go of its own name.
    ASSERT_TRUE(
        PollUntil([&] { return ReadWholeFile(log).find("NameLost") != std::string::npos; }));

    struct Step {
        std::string what;
        std::function<void()> act;
        std::string announced;
    };
    const std::vector<Step> steps{
        {"F2 on the keyboard", [&] { panel.PressKeys("F2"); }, "string \"Relays\" variant byte 16"},
        {"a remote On 1",
         [&] {
             Busctl({"call", service_, Path, Interface, "On", "u", "1"});
         },
         "string \"Relays\" variant byte 17"},
        {"the board unplugged", [&] { board_->Unplug(); },
         "string \"LinkOpen\" variant boolean false"},
    };
    std::size_t seen = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_TRUE(PollUntil([&] {
            const std::string flat = Flattened(ReadWholeFile(log));
            const std::size_t at = flat.find(step.announced, seen);
            if (at == std::string::npos)
                return false;
            seen = at;
            return true;
        })) << ReadWholeFile(log);
        EXPECT_NE(Flattened(ReadWholeFile(log))
                      .find("path=/org/tolvik/Panel; interface=org.freedesktop.DBus.Properties; "
                            "member=PropertiesChanged string \"org.tolvik.Panel1\""),
                  std::string::npos);
    }
    EXPECT_TRUE(PollUntil([&] { return panel.Pixel(LinkLamp) == Red; }));
}

// Each refusal and failure reaches the caller by its name (gdbus prints it) and through the
// command line as status 1; no box opens, and a refused command sends nothing.
TEST_F(ScriptingTest, ErrorNamesReachTheCallerAndNoBoxOpens) {
    StartPanel();
    std::vector<std::string> expected = ReplayOf(18);
    struct Case {
        std::string what;
        std::function<void()> before;
        std::string method;
        std::string relay;
        std::string gdbusError;
        std::string command;     // what the board receives, if anything
        std::string tolvikError; // the command line's own line for the same call
    };
    const std::string unwritable = "Unable to write to " + settings_.string();
    const std::vector<Case> cases{
        {"relay 9", [] {}, "On", "9",
         "org.tolvik.Panel1.Error.NoSuchRelay: There is no relay 9: relays are 1 to 8", "",
         "tolvik: there is no relay 9: relays are 1 to 8 (see tolvik --help)\n"},
        {"the settings file replaced by a folder",
         [&] {
             fs::remove(settings_);
             fs::create_directory(settings_);
         },
         "On", "4", "org.tolvik.Panel1.Error.StoreFailed: " + unwritable, "R4=1s",
         "tolvik: relay 4 switched, but its state was not stored: " + unwritable + "\n"},
        {"the board unplugged",
         [&] {
             board_->Unplug();
             if (!PollUntil([&] { return Property("LinkOpen").output == "b false\n"; }))
                 throw std::runtime_error("the link never closed");
         },
         "Toggle", "1",
         "org.tolvik.Panel1.Error.LinkClosed: The link to " + boardLink_.string() +
             " is closed: nothing was sent",
         "", "tolvik: The link to " + boardLink_.string() + " is closed: nothing was sent\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        const CommandResult result = Gdbus(c.method, c.relay);
        EXPECT_EQ(result.status, 1) << Shown(result);
        EXPECT_EQ(result.errors, "Error: GDBus.Error:" + c.gdbusError + "\n");
        if (!c.command.empty())
            expected.push_back(c.command);
        std::string lower = c.method;
        lower[0] = static_cast<char>(std::tolower(lower[0]));
        if (!c.command.empty())
            expected.push_back(c.command);
        const PanelCall command = Answered(
            {lower, c.relay},
            c.command.empty() ? std::nullopt : std::optional<std::vector<std::string>>(expected));
        // A command carried out after a late answer has no answer to check, only what it sent.
        if (!command.carriedOutLate) {
            EXPECT_EQ(command.result.status, c.relay == "9" ? 2 : 1) << Shown(command);
            EXPECT_EQ(command.result.errors, c.tolvikError);
        }
        EXPECT_TRUE(Received(expected)) << board_->Log();
    }
    // The failure box would be a window titled with the program's name.
    const CommandResult boxes =
        RunCommand({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^tolvik$"},
                   {screen_.EnvironmentEntry()});
    EXPECT_EQ(boxes.output, "");
}

TEST_F(ScriptingTest, TheCommandLineFindsItsPanelAndAnswersWithTheRightStatus) {
    StartPanel();
    // A second panel in a folder of its own, on a port that is not there, and a third copy of
    // the program with no panel of its own.
    TempFolder second;
    const fs::path absent = second / "absent";
    WriteWholeFile(second / "TOLVIK.ini", "[Serial]\nCom=" + absent.string() + "\n");
    CopyPanelProgram(second / "tolvik");
    PanelWindow other(screen_, second / "tolvik", second / "panel.log", {bus_.EnvironmentEntry()});
    TempFolder third;
    CopyPanelProgram(third / "tolvik");
    ASSERT_TRUE(PollUntil([&] {
        return Client({"/usr/bin/busctl", "--user", "get-property",
                       "org.tolvik.Panel.instance" + std::to_string(other.Pid()), Path, Interface,
                       "LinkOpen"})
                   .output == "b false\n";
    }));

    const fs::path own = program_;
    const fs::path stranger = third / "tolvik";
    const std::string help = " (see tolvik --help)\n";
    const std::string device = fs::canonical(boardLink_).string();
    std::vector<std::string> expected = ReplayOf(18);
    struct Case {
        std::string what;
        fs::path program;
        std::vector<std::string> arguments;
        std::vector<std::string> environment; // NAME=value for env
        int status;
        std::string output;  // exact, or a prefix ending in "..."
        std::string errors;  // exact, or a prefix ending in "..."
        std::string command; // what the board receives
    };
    const std::string settingsReason =
        "TOLVIK.ini exists beside the program in " + program_.parent_path().string() + ".";
    const std::string statusText =
        "link: open (" + boardLink_.string() +
        ")\nrelay 1: off\nrelay 2: on\nrelay 3: off (Pump)\nrelay 4: off\n"
        "relay 5: on (Fan)\nrelay 6: off\n"
        "relay 7: off (Light) [name is also the name of relay 8: use 7]\n"
        "relay 8: off (LIGHT) [name is also the name of relay 7: use 8]\n"
        "settings: " +
        settings_.string() + "\n  " + settingsReason + "\n";
    const std::vector<Case> cases{
        {"status", own, {"status"}, {}, 0, statusText, "", ""},
        {"on by number", own, {"on", "3"}, {}, 0, "", "", "R3=1s"},
        {"status as JSON",
         own,
         {"status", "--json"},
         {},
         0,
         "{\"board\":\"\",\"failing\":\"\",\"link\":{\"open\":true,\"port\":\"" +
             boardLink_.string() +
             "\",\"reason\":\"\"},\"relays\":[{\"inverted\":false,\"name\":\"\",\"nameReaches\":"
             "false,\"on\":false,"
             "\"relay\":1},"
             "{\"inverted\":false,\"name\":\"\",\"nameReaches\":false,\"on\":true,\"relay\":2},"
             "{\"inverted\":false,\"name\":\"Pump\",\"nameReaches\":true,\"on\":true,\"relay\":3},"
             "{\"inverted\":false,\"name\":\"\",\"nameReaches\":false,\"on\":false,\"relay\":4},"
             "{\"inverted\":false,\"name\":\"Fan\",\"nameReaches\":true,\"on\":true,\"relay\":5},"
             "{\"inverted\":false,\"name\":\"\",\"nameReaches\":false,\"on\":false,\"relay\":6},"
             "{\"inverted\":false,\"name\":\"Light\",\"nameReaches\":false,\"on\":false,\"relay\":"
             "7},"
             "{\"inverted\":false,\"name\":\"LIGHT\",\"nameReaches\":false,\"on\":false,\"relay\":"
             "8}],"
             "\"settingsFile\":\"" +
             settings_.string() + "\",\"settingsFileReason\":\"" + settingsReason +
             "\",\"value\":22}\n",
         "",
         ""},
        {"off by name in another case", own, {"off", "pUMP"}, {}, 0, "", "", "R3=0s"},
        {"toggle by name", own, {"toggle", "fan"}, {}, 0, "", "", "R5=0s"},
        {"--port picks a panel from a stranger's copy",
         stranger,
         {"--port", boardLink_.string(), "on", "6"},
         {},
         0,
         "",
         "",
         "R6=1s"},
        {"--port names the device the stored link leads to",
         stranger,
         {"--port", device, "on", "6"},
         {},
         0,
         "",
         "",
         "R6=1s"},
        {"--port spells the device another way",
         stranger,
         {"--port", "/dev/./pts/../pts/" + fs::path(device).filename().string(), "on", "6"},
         {},
         0,
         "",
         "",
         "R6=1s"},
        {"--help-all is not offered",
         own,
         {"--help-all"},
         {},
         2,
         "",
         "tolvik: Unknown option 'help-all'." + help,
         ""},
        {"a stranger's copy without --port, two panels running",
         stranger,
         {"status"},
         {},
         3,
         "",
         "tolvik: no panel runs on " + (third / "TOLVIK.ini").string() +
             ", and 2 others do: choose one with --port\n",
         ""},
        {"--port no panel uses",
         own,
         {"--port", "ttyNONE", "status"},
         {},
         3,
         "",
         "tolvik: no panel runs on port ttyNONE\n",
         ""},
        {"the other panel's link is closed",
         stranger,
         {"--port", absent.string(), "on", "2"},
         {},
         1,
         "",
         "tolvik: The link to " + absent.string() + " is closed: nothing was sent\n",
         ""},
        {"relay out of range",
         own,
         {"on", "9"},
         {},
         2,
         "",
         "tolvik: there is no relay 9: relays are 1 to 8" + help,
         ""},
        {"relay 0",
         own,
         {"off", "0"},
         {},
         2,
         "",
         "tolvik: there is no relay 0: relays are 1 to 8" + help,
         ""},
        {"unknown name",
         own,
         {"on", "Heater"},
         {},
         2,
         "",
         "tolvik: no relay is named \"Heater\"" + help,
         ""},
        {"ambiguous name",
         own,
         {"toggle", "light"},
         {},
         2,
         "",
         "tolvik: \"light\" names relays 7, 8: use a number" + help,
         ""},
        {"unknown command",
         own,
         {"frobnicate"},
         {},
         2,
         "",
         "tolvik: unknown command \"frobnicate\"" + help,
         ""},
        {"missing relay",
         own,
         {"on"},
         {},
         2,
         "",
         "tolvik: on takes relays: numbers 1 to 8, names, or all" + help,
         ""},
        {"status with a relay",
         own,
         {"status", "3"},
         {},
         2,
         "",
         "tolvik: status takes no relay" + help,
         ""},
        {"--json with on",
         own,
         {"on", "3", "--json"},
         {},
         2,
         "",
         "tolvik: --json goes with status and list only" + help,
         ""},
        {"unknown option",
         own,
         {"--bogus"},
         {},
         2,
         "",
         "tolvik: Unknown option 'bogus'." + help,
         ""},
        {"--port without a name",
         own,
         {"status", "--port"},
         {},
         2,
         "",
         "tolvik: Missing value after '--port'." + help,
         ""},
        {"--help", own, {"--help"}, {}, 0, "Usage: ...", "", ""},
        {"--version", own, {"--version"}, {}, 0, "tolvik 1.0\n", "", ""},
        {"no session bus",
         own,
         {"status"},
         {"-u", "DBUS_SESSION_BUS_ADDRESS"},
         3,
         "",
         "tolvik: no session bus: DBUS_SESSION_BUS_ADDRESS is not set\n",
         ""},
        {"a bus that refuses",
         own,
         {"on", "1"},
         {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_ / "no-bus").string()},
         3,
         "",
         "tolvik: no session bus at unix:path=" + (folder_ / "no-bus").string() + ": ...",
         ""},
    };
    auto matches = [](const std::string& actual, const std::string& wanted) {
        if (wanted.size() >= 3 && wanted.compare(wanted.size() - 3, 3, "...") == 0)
            return actual.rfind(wanted.substr(0, wanted.size() - 3), 0) == 0;
        return actual == wanted;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.command.empty())
            expected.push_back(c.command);
        const PanelCall call = UntilAnswered(
            [&] { return Tolvik(c.program, c.arguments, c.environment); },
            c.command.empty() ? std::function<bool()>{} : [&] { return ReceivedFirst(expected); });
        // A command carried out after a late answer has no answer to check, only what it sent.
        if (!call.carriedOutLate) {
            const CommandResult& result = call.result;
            EXPECT_EQ(result.status, c.status) << Shown(result);
            EXPECT_TRUE(matches(result.output, c.output)) << Shown(result);
            EXPECT_TRUE(matches(result.errors, c.errors)) << Shown(result);
        }
        EXPECT_TRUE(Received(expected)) << board_->Log();
    }

    // --help offers only what works, and says how names and numbers meet.
    const CommandResult usage = Tolvik(own, {"--help"});
    EXPECT_EQ(usage.output.find("--help-all"), std::string::npos) << usage.output;
    EXPECT_NE(usage.output.find("Numbers win: a name of digits only"), std::string::npos)
        << usage.output;
    EXPECT_NE(usage.output.find("  serve             run the panel without a window"),
              std::string::npos)
        << usage.output;
    // The panel said at start which names the command line cannot reach.
    EXPECT_NE(ReadWholeFile(folder_ / "panel.log")
                  .find("relay 7's name \"Light\" does not reach it from the command line: it is "
                        "also the name of relay 8: use 7"),
              std::string::npos)
        << ReadWholeFile(folder_ / "panel.log");

    // A fresh bus of dbus-run-session's own, with no panel on it.
    const CommandResult lonely =
        RunCommand({"/usr/bin/env", "-u", "DISPLAY", "/usr/bin/dbus-run-session", "--",
                    own.string(), "status"},
                   {});
    EXPECT_EQ(lonely.status, 3) << Shown(lonely);
    // The daemon may add a complaint of its own (fd limits as root) before our one line.
    EXPECT_TRUE(lonely.errors.ends_with("\ntolvik: no panel is running\n") ||
                lonely.errors == "tolvik: no panel is running\n")
        << lonely.errors;
    EXPECT_EQ(board_->States(), 34);
    EXPECT_EQ(StoredValue(), "34");
}

TEST_F(ScriptingTest, ASecondStartRaisesTheFirstAndLeavesOnePanelAndAnUnchangedFile) {
    PanelWindow& panel = StartPanel();
    OtherWindow elsewhere(screen_);
    ASSERT_TRUE(elsewhere.IsOnTop());
    const std::string before = ReadWholeFile(settings_);
    const ino_t inode = Inode(settings_); // a rewrite replaces the file, so the inode changes
    const std::size_t received = board_->Received().size();

    const CommandResult second =
        Client({program_.string()}, {screen_.EnvironmentEntry(), "QT_QPA_PLATFORM=xcb"});
    EXPECT_EQ(second.status, 0) << Shown(second);
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(second.errors, "TOLVIK already runs for " + settings_.string() + " (pid " +
                                 std::to_string(panel.Pid()) + "); its window was raised.\n");
    EXPECT_TRUE(PollUntil([&] { return panel.IsOnTop(); }));
    EXPECT_FALSE(elsewhere.IsOnTop());

    const CommandResult names = Busctl({"list", "--no-legend"});
    std::size_t panels = 0;
    for (std::size_t at = names.output.find("org.tolvik.Panel.instance"); at != std::string::npos;
         at = names.output.find("org.tolvik.Panel.instance", at + 1))
        ++panels;
    EXPECT_EQ(panels, 1u) << names.output;
    EXPECT_NE(names.output.find(service_), std::string::npos);

    // Without a bus the second start cannot raise the first; it says so and still runs none.
    const CommandResult blind =
        RunCommand({"/usr/bin/env", "-u", "DBUS_SESSION_BUS_ADDRESS", program_.string()},
                   {screen_.EnvironmentEntry(), "QT_QPA_PLATFORM=xcb"});
    EXPECT_EQ(blind.status, 0) << Shown(blind);
    EXPECT_EQ(blind.errors, "tolvik: TOLVIK already runs for " + settings_.string() + " (pid " +
                                std::to_string(panel.Pid()) +
                                "), but no session bus to bring its window to the front.\n");

    // A tick later the running panel still owns everything, and nothing else touched it.
    EXPECT_FALSE(PollUntil([&] { return ReadWholeFile(settings_) != before; },
                           std::chrono::milliseconds(1500)));
    EXPECT_EQ(Inode(settings_), inode);
    EXPECT_EQ(board_->Received().size(), received) << board_->Log();
    EXPECT_TRUE(panel.Running());
    EXPECT_EQ(Property("LinkOpen").output, "b true\n");
}

// A panel that stops answering (stopped here as a debugger or a hung machine would) is given up
// on within its limit and named; it holds up no command to another panel.
TEST_F(ScriptingTest, AStoppedPanelIsGivenUpOnAndHoldsUpNoOther) {
    PanelWindow& panel = StartPanel();
    TempFolder second;
    const fs::path absent = second / "absent";
    WriteWholeFile(second / "TOLVIK.ini", "[Serial]\nCom=" + absent.string() + "\n");
    CopyPanelProgram(second / "tolvik");
    PanelWindow other(screen_, second / "tolvik", second / "panel.log", {bus_.EnvironmentEntry()});
    ASSERT_TRUE(PollUntil([&] {
        return Client({"/usr/bin/busctl", "--user", "get-property",
                       "org.tolvik.Panel.instance" + std::to_string(other.Pid()), Path, Interface,
                       "LinkOpen"})
                   .output == "b false\n";
    }));
    std::vector<std::string> expected = ReplayOf(18);
    const std::string silent = "tolvik: panel pid " + std::to_string(panel.Pid()) + " on " +
                               boardLink_.string() + " does not answer\n";
    {
        const Stopped stopped(panel.Pid());
        struct Case {
            std::string what;
            std::vector<std::string> arguments;
            int status;
            std::string output; // a prefix
            std::string errors;
        };
        const std::vector<Case> cases{
            {"a command to it", {"on", "3"}, 1, "", silent},
            {"its status", {"status"}, 1, "", silent},
            {"its status as JSON", {"status", "--json"}, 1, "", silent},
            {"the other panel's status",
             {"--port", absent.string(), "status"},
             0,
             "link: closed (" + absent.string() + ")\n  reason: No device at " + absent.string() +
                 ". Plug the board in, or choose its port below. Unable to open com port (win "
                 "error code: 2): No such file or directory (ENOENT)\nrelay 1: off\n",
             silent},
            {"a command to the other panel",
             {"--port", absent.string(), "on", "2"},
             1,
             "",
             silent + "tolvik: The link to " + absent.string() + " is closed: nothing was sent\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Those to the stopped panel say it does not answer every time; those to the
            // other, which sends nothing, are asked again should it answer late.
            const bool toTheStopped = c.status == 1 && c.errors == silent;
            const CommandResult result =
                toTheStopped ? Tolvik(program_, c.arguments) : Answered(c.arguments).result;
            EXPECT_EQ(result.status, c.status) << Shown(result);
            EXPECT_TRUE(result.output.starts_with(c.output)) << Shown(result);
            EXPECT_EQ(result.errors, c.errors) << Shown(result);
        }
    }
    // Woken, it answers again, and nothing reached the board meanwhile.
    EXPECT_TRUE(Received(expected)) << board_->Log();
    expected.push_back("R3=1s");
    const PanelCall woken = Answered({"on", "3"}, expected);
    EXPECT_TRUE(woken.Done()) << Shown(woken);
    EXPECT_TRUE(Received(expected)) << board_->Log();
}

// Anyone may own a name under the panels' prefix and claim a panel's settings file; none of
// them gets a command, with the real panel running or not.
TEST_F(ScriptingTest, ImpostorNamesTakeNoCommands) {
    TempFolder elsewhere;
    fs::copy_file("/usr/bin/python3", elsewhere / "tolvik");
    ChildProcess sleeper({.command = {"/bin/sleep", "60"}});
    const fs::path record = folder_ / "impostors.log";
    struct Impostor {
        std::string what;
        std::string interpreter;
        std::string name;
    };
    const std::vector<Impostor> impostors{
        {"its own pid, but not a tolvik", "/usr/bin/python3", "org.tolvik.Panel.instance{pid}"},
        {"another process's pid", "/usr/bin/python3",
         "org.tolvik.Panel.instance" + std::to_string(sleeper.Pid())},
        {"a tolvik of another folder", (elsewhere / "tolvik").string(),
         "org.tolvik.Panel.instance{pid}"},
    };
    std::vector<std::unique_ptr<ChildProcess>> running;
    for (const Impostor& impostor : impostors) {
        running.push_back(std::make_unique<ChildProcess>(ChildProcess::Options{
            .command = {impostor.interpreter, TOLVIK_IMPOSTOR_PANEL, impostor.name,
                        settings_.string(), boardLink_.string(), record.string()},
            .environment = {bus_.EnvironmentEntry()},
            .output = folder_ / "impostor.log",
            .captureStdout = true}));
        ASSERT_EQ(running.back()->NextLine(), "ready") << impostor.what;
    }

    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"on", "3"}, {"--port", boardLink_.string(), "off", "1"}}) {
        const CommandResult alone = Tolvik(program_, arguments);
        EXPECT_EQ(alone.status, 3) << Shown(alone);
        EXPECT_EQ(alone.errors, arguments.size() == 2 ? "tolvik: no panel is running\n"
                                                      : "tolvik: no panel runs on port " +
                                                            boardLink_.string() + "\n");
    }

    StartPanel();
    std::vector<std::string> expected = ReplayOf(18);
    for (const char* relay : {"3", "4", "6"}) {
        expected.push_back(std::string("R") + relay + "=1s");
        const PanelCall on = Answered({"on", relay}, expected);
        EXPECT_TRUE(on.Done()) << Shown(on);
    }
    EXPECT_TRUE(Received(expected)) << board_->Log();
    EXPECT_EQ(ReadWholeFile(record), "");
}

// A bus daemon that takes connections but never answers holds up neither the panel's window
// and link nor the command line; once it answers, the panel joins it.
TEST_F(ScriptingTest, ABusThatNeverAnswersHoldsUpNeitherThePanelNorTheCommandLine) {
    bus_.Signal(SIGSTOP);
    // With the accessibility bridge on, which looks for its own bus through the session bus.
    panel_ = std::make_unique<PanelWindow>(
        screen_, program_, folder_ / "panel.log",
        std::vector<std::string>{bus_.EnvironmentEntry(), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    service_ = "org.tolvik.Panel.instance" + std::to_string(panel_->Pid());
    EXPECT_TRUE(panel_->FindWindow());
    EXPECT_TRUE(PollUntil([&] { return board_->Received() == ReplayOf(18); })) << board_->Log();
    const std::string why = "it accepts connections but did not answer within 2000 ms";
    EXPECT_NE(ReadWholeFile(folder_ / "panel.log")
                  .find("running without the session bus at " + bus_.Address() + ": " + why),
              std::string::npos)
        << ReadWholeFile(folder_ / "panel.log");

    const CommandResult status = Tolvik(program_, {"status"});
    EXPECT_EQ(status.status, 3) << Shown(status);
    EXPECT_EQ(status.errors, "tolvik: no session bus at " + bus_.Address() + ": " + why + "\n");
    panel_->PressKeys("ctrl+F4");
    std::vector<std::string> expected = ReplayOf(18);
    expected.push_back("R4=1s");
    EXPECT_TRUE(Received(expected)) << board_->Log();

    bus_.Signal(SIGCONT);
    EXPECT_TRUE(PollUntil([&] { return Property("Relays").output == "y 26\n"; }));
}

// A session bus that goes away and comes back on the same address, as when a session restarts
// its daemon: the panel joins it again by itself.
TEST_F(ScriptingTest, APanelJoinsARestartedBusAgain) {
    StartPanel();
    bus_.Restart();
    EXPECT_TRUE(PollUntil([&] { return Property("LinkOpen").output == "b true\n"; }));
    std::vector<std::string> expected = ReplayOf(18);
    expected.push_back("R1=1s");
    const PanelCall on = Answered({"on", "1"}, expected);
    EXPECT_TRUE(on.Done()) << Shown(on);
    EXPECT_TRUE(Received(expected)) << board_->Log();
}

// An answer that could not be written is no answer: a script must not take it for done.
TEST_F(ScriptingTest, AnAnswerThatCannotBeWrittenIsAFailure) {
    StartPanel();
    struct Case {
        std::string what;
        std::string arguments;
        std::string redirection;
        std::string why;
    };
    const std::vector<Case> cases{
        {"status to a full device", "status", ">/dev/full", "No space left on device"},
        {"JSON to a full device", "status --json", ">/dev/full", "No space left on device"},
        {"status to a closed stdout", "status", ">&-", "Bad file descriptor"},
        {"help to a full device", "--help", ">/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult result =
            Client({"/bin/sh", "-c",
                    "exec /usr/bin/env -u DISPLAY \"$0\" " + c.arguments + " " + c.redirection,
                    program_.string()});
        EXPECT_EQ(result.status, 1) << Shown(result);
        EXPECT_EQ(result.errors, "tolvik: could not write the answer to stdout: " + c.why + "\n");
    }
}

// A panel that answers when asked what it is, then hangs in the middle of a switch: the command
// gives up on it within its limit and names it. No real panel can be made to hang just there, so
// a stand-in named tolvik, with a settings file of its own, plays it.
TEST_F(ScriptingTest, ASwitchThePanelNeverAnswersIsGivenUpOn) {
    TempFolder hanging;
    fs::copy_file("/usr/bin/python3", hanging / "tolvik");
    const std::string port = (hanging / "ttyHANG").string();
    const fs::path record = hanging / "switches.log";
    ChildProcess panel(
        {.command = {(hanging / "tolvik").string(), TOLVIK_IMPOSTOR_PANEL,
                     "org.tolvik.Panel.instance{pid}", (hanging / "TOLVIK.ini").string(), port,
                     record.string(), "--never-answer-switches"},
         .environment = {bus_.EnvironmentEntry()},
         .output = hanging / "panel.log",
         .captureStdout = true});
    ASSERT_EQ(panel.NextLine(), "ready");
    const CommandResult result = Tolvik(program_, {"--port", port, "on", "2"});
    EXPECT_EQ(result.status, 1) << Shown(result);
    EXPECT_EQ(result.errors, "tolvik: panel pid " + std::to_string(panel.Pid()) + " on " + port +
                                 " does not answer\n");
    EXPECT_EQ(ReadWholeFile(record), "On 2\n");
}

} // namespace
} // namespace tolvik::testing

namespace tolvik::testing {
namespace {

// An inverted relay is its load everywhere a person or a program looks: the lamp, Relays and
// the command line say on while the board was sent R5=0s, and the file keeps what was sent.
TEST_F(ScriptingTest, AnInvertedRelayShowsItsLoadWhileTheBoardGetsTheOpposite) {
    WriteSettings(18, "\n[Names]\n5=Fan\n\n[Inverted]\n5=1\n");
    PanelWindow& panel = StartPanel(); // the board was replayed 18: its relay 5 on, the fan off
    EXPECT_EQ(Property("Relays").output, "y 2\n");
    EXPECT_EQ(Property("Inverted").output, "y 16\n");
    EXPECT_TRUE(PollUntil([&] { return panel.Pixel(RelayLamp(5)) == Red; }));

    std::vector<std::string> expected = ReplayOf(18);
    expected.emplace_back("R5=0s");
    const PanelCall on = Answered({"on", "fan"}, expected);
    EXPECT_TRUE(on.Done()) << Shown(on);
    EXPECT_TRUE(Received(expected)) << board_->Log();
    EXPECT_TRUE(PollUntil([&] { return panel.Pixel(RelayLamp(5)) == Lime; }));
    EXPECT_EQ(Property("Relays").output, "y 18\n");
    EXPECT_EQ(StoredValue(), "2");
    const CommandResult status = Answered({"status"}).result;
    EXPECT_NE(status.output.find("relay 5: on (Fan) [inverted: the board's relay is off]\n"),
              std::string::npos)
        << Shown(status);

    const CommandResult set = Busctl({"call", service_, Path, Interface, "Set", "y", "2"});
    EXPECT_EQ(set.status, 0) << Shown(set);
    expected.emplace_back("R5=1s");
    EXPECT_TRUE(Received(expected)) << board_->Log();
    EXPECT_TRUE(PollUntil([&] { return panel.Pixel(RelayLamp(5)) == Red; }));
    EXPECT_EQ(StoredValue(), "18");
}

// An interlock holds for the command line as for every face: "on" switches the other of the
// group off first, and a mask with both on is a usage error that sends nothing.
TEST_F(ScriptingTest, AnInterlockHoldsForTheCommandLine) {
    WriteSettings(18, "\n[Interlock]\nMotor=1,2\n");
    StartPanel();
    std::vector<std::string> expected = ReplayOf(18);
    expected.emplace_back("R2=0s");
    expected.emplace_back("R1=1s");
    const PanelCall on = Answered({"on", "1"}, expected);
    EXPECT_TRUE(on.Done()) << Shown(on);
    EXPECT_TRUE(Received(expected)) << board_->Log();
    EXPECT_EQ(Property("Relays").output, "y 17\n");

    const CommandResult set = Tolvik(program_, {"set", "3"});
    EXPECT_EQ(set.status, 2) << Shown(set);
    EXPECT_NE(set.errors.find("Relays 1 and 2 are in the interlock group Motor and are never on "
                              "together: nothing was switched"),
              std::string::npos)
        << Shown(set);
    EXPECT_TRUE(Received(expected)) << board_->Log();
    EXPECT_EQ(Property("Relays").output, "y 17\n");
}

} // namespace
} // namespace tolvik::testing
