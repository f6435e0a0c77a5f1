// SPDX-License-Identifier: MIT
// Pulses, several relays and masks through the real program's command line and bus, with the
// real simulator as the board.
#include "tests/e2e/ServeFixture.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

class AutomationTest : public ServeFixture {
protected:
    std::unique_ptr<ChildProcess> service;
    std::size_t seen = 0; // commands the board had received at the last check

    void StartService() {
        service = Serve();
        ASSERT_TRUE(PollUntil([&] { return ReceivedSince(seen, ReplayOf(16)); })) << board->Log();
        seen += 8;
        ASSERT_TRUE(PollUntil([&] { return Run({"status"}).status == 0; }));
    }
    // Whether the board's next commands begin with `expected`; nothing is counted as seen.
    std::function<bool()> Arrived(std::vector<std::string> expected) const {
        return
            [this, expected = std::move(expected)] { return ReceivedFirstSince(seen, expected); };
    }
    // Whether the board's next commands are exactly `expected`; they are then counted as seen.
    bool Next(const std::vector<std::string>& expected) {
        const bool arrived = PollUntil([&] { return ReceivedSince(seen, expected); }).has_value();
        if (arrived)
            seen += expected.size();
        return arrived;
    }
    void TearDown() override {
        if (service)
            service->Stop();
    }
};

std::string Shown(const CommandResult& result) {
    return "status " + std::to_string(result.status) + "\nstdout: " + result.output +
           "\nstderr: " + result.errors;
}

// `tolvik pulse` sends the opposite, then the rest no earlier than the duration; the file
// holds the rest all along, and Pulsing marks the relay meanwhile.
TEST_F(AutomationTest, APulseSendsTwoCommandsTheDurationApartAndTheFileStaysAtRest) {
    StartService();
    constexpr auto duration = std::chrono::milliseconds(400);
    const auto asked = std::chrono::steady_clock::now();
    const PanelCall pulse = Call({"pulse", "1", "400ms"}, Arrived({"R1=1s"}));
    ASSERT_TRUE(pulse.Done()) << Shown(pulse);
    ASSERT_TRUE(Next({"R1=1s"})) << board->Log();
    EXPECT_EQ(StoredValue(), "16");
    ASSERT_TRUE(Next({"R1=0s"})) << board->Log();
    EXPECT_GE(std::chrono::steady_clock::now() - asked, duration);
    EXPECT_EQ(StoredValue(), "16");

    // A longer one, read while it lasts: the pulsed state shows, the rest is stored.
    ASSERT_TRUE(Call({"pulse", "5", "1m"}, Arrived({"R5=0s"})).Done());
    ASSERT_TRUE(Next({"R5=0s"})) << board->Log();
    const CommandResult status = Call({"status"}).result;
    EXPECT_NE(status.output.find("relay 5: off"), std::string::npos) << status.output;
    const CommandResult pulsing =
        RunCommand({"/usr/bin/busctl", "--user", "get-property",
                    "org.tolvik.Panel.instance" + std::to_string(service->Pid()),
                    "/org/tolvik/Panel", "org.tolvik.Panel1", "Pulsing"},
                   Environment());
    EXPECT_EQ(pulsing.output, "y 16\n") << Shown(pulsing);
    EXPECT_EQ(StoredValue(), "16");
}

// A second pulse on a pulsing relay is refused (exit 1), a duration out of range is a usage
// error naming the range (exit 2), and a caller on the bus gets the errors by name.
TEST_F(AutomationTest, BusyAndOutOfRangePulsesAreRefusedByName) {
    StartService();
    ASSERT_TRUE(Call({"pulse", "2", "1m"}, Arrived({"R2=1s"})).Done());
    ASSERT_TRUE(Next({"R2=1s"})) << board->Log();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"pulse", "2", "1s"}, 1, "Relay 2 is already in a pulse"},
        {{"pulse", "3", "5ms"},
         2,
         "\"5ms\" is outside the allowed range: a pulse lasts 10ms to 1h"},
        {{"pulse", "3", "61m"}, 2, "a pulse lasts 10ms to 1h"},
        {{"pulse", "3", "2"}, 2, "\"2\" is not a duration: give a number and a unit"},
        {{"pulse", "9", "1s"}, 2, "there is no relay 9"},
        {{"pulse", "3"}, 2, "pulse takes one relay and a duration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const CommandResult result = Call(c.arguments).result; // refused: nothing to send twice
        EXPECT_EQ(result.status, c.status) << Shown(result);
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << Shown(result);
    }
    const std::string service = "org.tolvik.Panel.instance" + std::to_string(this->service->Pid());
    auto gdbus = [&](const std::string& relay, const std::string& milliseconds) {
        return RunCommand({"/usr/bin/gdbus", "call", "--session", "--dest", service,
                           "--object-path", "/org/tolvik/Panel", "--method",
                           "org.tolvik.Panel1.Pulse", relay, milliseconds},
                          Environment());
    };
    const CommandResult busy = gdbus("2", "100");
    EXPECT_NE(busy.errors.find("org.tolvik.Panel1.Error.Busy"), std::string::npos) << Shown(busy);
    const CommandResult invalid = gdbus("3", "9");
    EXPECT_NE(invalid.errors.find("org.tolvik.Panel1.Error.InvalidArgument"), std::string::npos)
        << Shown(invalid);
    EXPECT_TRUE(ReceivedSince(seen, {})) << board->Log();
}

// A panel killed during a pulse left the rest in its file: the next start replays it. A panel
// closed during a pulse sends the return before it lets go of the port.
TEST_F(AutomationTest, KilledOrClosedDuringAPulseTheRelayComesBackToRest) {
    StartService();
    ASSERT_TRUE(Call({"pulse", "5", "1m"}, Arrived({"R5=0s"})).Done());
    ASSERT_TRUE(Next({"R5=0s"})) << board->Log();
    service->Signal(SIGKILL);
    service->WaitForExit(std::chrono::seconds(10));
    EXPECT_EQ(StoredValue(), "16");
    StartService(); // replays 16: relay 5 on again

    ASSERT_TRUE(Call({"pulse", "3", "1m"}, Arrived({"R3=1s"})).Done());
    ASSERT_TRUE(Next({"R3=1s"})) << board->Log();
    service->Signal(SIGTERM);
    EXPECT_EQ(service->WaitForExit(std::chrono::seconds(10)), 0);
    EXPECT_TRUE(ReceivedSince(seen, {"R3=0s"})) << board->Log();
    EXPECT_EQ(StoredValue(), "16");
    service.reset();
}

// Several relays go in the order given, `all` is 1 to 8, and set sends only what differs,
// relay 1 first, from a mask written as the settings file writes one.
TEST_F(AutomationTest, SeveralRelaysAllAndMasks) {
    StartService();
    struct Step {
        std::vector<std::string> arguments;
        std::vector<std::string> sent;
        std::string stored;
    };
    const std::vector<Step> steps = {
        {{"on", "3", "1"}, {"R3=1s", "R1=1s"}, "21"},
        {{"toggle", "5", "3", "2"}, {"R5=0s", "R3=0s", "R2=1s"}, "3"},
        {{"off", "all"}, ReplayOf(0), "0"},
        {{"on", "all"}, ReplayOf(255), "255"},
        {{"set", "0x05"}, {"R2=0s", "R4=0s", "R5=0s", "R6=0s", "R7=0s", "R8=0s"}, "5"},
        {{"set", "$81"}, {"R3=0s", "R8=1s"}, "129"},
        {{"set", "129"}, {}, "129"},
        {{"set", "16"}, {"R1=0s", "R5=1s", "R8=0s"}, "16"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.arguments.front() + " " + step.arguments.at(1));
        // A step that sends nothing is simply asked again.
        const PanelCall result =
            Call(step.arguments, step.sent.empty() ? std::function<bool()>{} : Arrived(step.sent));
        EXPECT_TRUE(result.Done()) << Shown(result);
        EXPECT_TRUE(Next(step.sent)) << board->Log();
        EXPECT_EQ(StoredValue(), step.stored);
    }
    // Refused before anything is sent: a bad relay anywhere in the list, a bad mask.
    const std::vector<std::vector<std::string>> refused = {
        {"on", "1", "9"}, {"off", "2", "nothing"}, {"set", "256"}, {"set", "-1"}, {"set", "0x"}};
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments.back());
        const CommandResult result = Run(arguments); // refused before the bus is asked
        EXPECT_EQ(result.status, 2) << Shown(result);
    }
    EXPECT_TRUE(ReceivedSince(seen, {})) << board->Log();
}

// With the board unplugged, the bus, status and status --json say why the link is down in the
// same words; list shows the panel with its link either way.
TEST_F(AutomationTest, WhyTheLinkIsDownAndEveryRunningPanel) {
    StartService();
    const std::string pid = std::to_string(service->Pid());
    auto linkReason = [&] {
        return RunCommand({"/usr/bin/busctl", "--user", "get-property",
                           "org.tolvik.Panel.instance" + pid, "/org/tolvik/Panel",
                           "org.tolvik.Panel1", "LinkReason"},
                          Environment())
            .output;
    };
    EXPECT_EQ(linkReason(), "s \"\"\n");
    EXPECT_EQ(Call({"list"}).result.output, "pid " + pid + ": " + boardLink.string() +
                                                ", link open, settings " + settings.string() +
                                                "\n");
    EXPECT_EQ(Call({"list", "--json"}).result.output,
              "[{\"board\":\"\",\"link\":\"open\",\"pid\":" + pid + ",\"port\":\"" +
                  boardLink.string() + "\",\"settingsFile\":\"" + settings.string() + "\"}]\n");
    EXPECT_EQ(Call({"status"}).result.output.find("reason"), std::string::npos);

    board->Unplug();
    ASSERT_TRUE(PollUntil([&] { return linkReason() != "s \"\"\n"; }));
    // A service has no port list: its advice names the settings file's key.
    const std::string reason =
        "No device at " + boardLink.string() + ". Plug the board in, or set Com in " +
        settings.string() +
        " to its port, then reload the panel (systemctl --user reload tolvik). Unable to open "
        "com port (win error code: 2): No such file or directory (ENOENT)";
    EXPECT_TRUE(PollUntil([&] { return linkReason() == "s \"" + reason + "\"\n"; }))
        << linkReason();
    const CommandResult status = Call({"status"}).result;
    EXPECT_EQ(status.output.substr(0, status.output.find("relay 1")),
              "link: closed (" + boardLink.string() + ")\n  reason: " + reason + "\n")
        << status.output;
    const std::string json = Call({"status", "--json"}).result.output;
    EXPECT_NE(json.find("\"link\":{\"open\":false,\"port\":\"" + boardLink.string() +
                        "\",\"reason\":\"" + reason + "\"}"),
              std::string::npos)
        << json;
    EXPECT_EQ(Call({"list"}).result.output, "pid " + pid + ": " + boardLink.string() +
                                                ", link closed, settings " + settings.string() +
                                                "\n");

    // Several relays stop at the first failure, and say that nothing was switched.
    const CommandResult several = Call({"on", "1", "2"}).result; // the link is closed
    EXPECT_EQ(several.status, 1) << Shown(several);
    EXPECT_EQ(several.errors, "tolvik: nothing was switched\ntolvik: The link to " +
                                  boardLink.string() + " is closed: nothing was sent\n")
        << Shown(several);
}

// The README's Python recipe, run exactly as written: it finds the panel and power-cycles relay
// 1, which rests on: off, and on again two seconds later, with the script long gone.
TEST_F(AutomationTest, TheReadmesPythonRecipePowerCyclesRelayOne) {
    const std::string readme = ReadWholeFile(TOLVIK_README);
    const std::string heading = "### From Python";
    const std::size_t section = readme.find(heading);
    ASSERT_NE(section, std::string::npos);
    const std::string open = "```python\n";
    const std::size_t begin = readme.find(open, section);
    ASSERT_NE(begin, std::string::npos);
    const std::size_t end = readme.find("```\n", begin + open.size());
    ASSERT_NE(end, std::string::npos);
    const std::filesystem::path recipe = folder / "power_cycle.py";
    WriteWholeFile(recipe, readme.substr(begin + open.size(), end - begin - open.size()));

    WriteWholeFile(settings, "[Serial]\nCom=" + boardLink.string() +
                                 "\nBaudRate=9600\n\n[Output]\nValue=17\n");
    service = Serve();
    ASSERT_TRUE(PollUntil([&] { return ReceivedSince(0, ReplayOf(17)); })) << board->Log();
    seen = 8;
    ASSERT_TRUE(PollUntil([&] { return Run({"status"}).status == 0; }));
    const auto asked = std::chrono::steady_clock::now();
    const CommandResult run = RunCommand({"/usr/bin/python3", recipe.string()}, Environment());
    ASSERT_EQ(run.status, 0) << Shown(run);
    ASSERT_TRUE(Next({"R1=0s"})) << board->Log();
    EXPECT_EQ(StoredValue(), "17");
    ASSERT_TRUE(Next({"R1=1s"})) << board->Log();
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_EQ(StoredValue(), "17");
}

} // namespace
