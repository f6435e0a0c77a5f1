// SPDX-License-Identifier: MIT
#include "app/cli/NameReach.h"
#include "app/cli/RelayArgument.h"
#include "app/cli/RunningPanels.h"
#include "app/cli/SameDevice.h"
#include "app/cli/StatusReport.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::testing::TempFolder;

namespace {

// Text made of digits is taken as a relay number before names are looked at; other text must equal
// a whole name, ignoring case. A result of 0 means no relay, and error then says why.
TEST(RelayArgumentTest, NumbersAndNamesFindOneRelayOrSayWhyNot) {
    // The name at index i belongs to relay i + 1: "Pump" at 1 and "pump" at 4 are relays 2 and 5,
    // and "Fan" at 5 is relay 6.
    const QStringList names{"", "Pump", "", "", "pump", "Fan", "", "Heater in the hall"};
    struct Case {
        const char* text;
        int relay;
        const char* error;
    };
    // The twenty-digit number does not fit in 64 bits, yet must be refused as out of range rather
    // than wrap to a valid relay. "-1" is not all digits, so it is looked up as a name. "Heater"
    // is only the start of relay 8's name and finds nothing, and empty text must not match the
    // four relays without a name.
    const Case cases[] = {
        {"1", 1, ""},
        {"8", 8, ""},
        {"03", 3, ""},
        {"0", 0, "there is no relay 0: relays are 1 to 8"},
        {"9", 0, "there is no relay 9: relays are 1 to 8"},
        {"99999999999999999999", 0, "there is no relay 99999999999999999999: relays are 1 to 8"},
        {"fan", 6, ""},
        {"FAN", 6, ""},
        {"heater IN the hall", 8, ""},
        {"Pump", 0, "\"Pump\" names relays 2, 5: use a number"},
        {"Heater", 0, "no relay is named \"Heater\""},
        {"-1", 0, "no relay is named \"-1\""},
        {"", 0, "no relay is named \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RelayArgument found = RelayArgument::Find(QString::fromUtf8(c.text), names);
        EXPECT_EQ(found.relay, c.relay);
        EXPECT_EQ(found.error.toStdString(), c.error);
    }
    // Without names only numbers can be found; the command line checks those before the bus.
    EXPECT_TRUE(RelayArgument::IsNumber("12"));
    // One letter is enough to make the text a name, and empty text is no number either.
    EXPECT_FALSE(RelayArgument::IsNumber("1a"));
    EXPECT_FALSE(RelayArgument::IsNumber(""));
    // An empty name list is accepted and simply finds nothing.
    EXPECT_EQ(RelayArgument::Find("Fan", {}).relay, 0);
}

// A given board or port narrows the choice first. Among what is left, the panel on the caller's
// own settings file wins, and failing that a sole remaining panel. Several left over are an error,
// not a guess.
TEST(ChoosePanelTest, BoardThenOwnSettingsFileThenTheOnlyOneThenThePortDecide) {
    // Sets just the fields that the choice depends on here; an empty board stands for the board
    // without a name.
    auto panel = [](const char* service, const char* port, const char* file,
                    const char* board = "") {
        RunningPanel p;
        p.service = service;
        p.port = port;
        p.settingsFile = file;
        p.board = board;
        return p;
    };
    // One port is stored bare and the other with /dev/, so the port cases below have to match
    // "ttyUSB1" with "/dev/ttyUSB1" and "/dev/ttyUSB0" with "ttyUSB0".
    const RunningPanel a = panel("a", "ttyUSB0", "/opt/a/TOLVIK.ini");
    const RunningPanel b = panel("b", "/dev/ttyUSB1", "/opt/b/TOLVIK.ini");
    // Two named boards on ports whose paths end alike.
    const RunningPanel left =
        panel("l", "/dev/p2/board", "/h/.config/tolvik/left/TOLVIK.ini", "left");
    const RunningPanel right =
        panel("r", "/dev/p3/board", "/h/.config/tolvik/right/TOLVIK.ini", "right");
    struct Case {
        const char* what;
        QList<RunningPanel> panels;
        const char* own;
        const char* board;
        const char* port;
        const char* chosen; // service, or nothing
        const char* why;
    };
    // In "port by path" the own file is b's but the port is a's, and a is chosen: an explicit port
    // outranks the own file. In "port of two, one own" the port leaves two panels and the own file
    // settles it. A named board is never replaced by the only panel running: with just left there,
    // asking for right fails. The port "board" means /dev/board, so it matches neither
    // /dev/p2/board nor /dev/p3/board. Advice to use --board appears only where the panels differ
    // by board.
    const Case cases[] = {
        {"own among two", {a, b}, "/opt/b/TOLVIK.ini", "", "", "b", ""},
        {"the only one", {a}, "/opt/c/TOLVIK.ini", "", "", "a", ""},
        {"none", {}, "/opt/c/TOLVIK.ini", "", "", nullptr, "no panel is running"},
        {"two, neither own",
         {a, b},
         "/opt/c/TOLVIK.ini",
         "",
         "",
         nullptr,
         "no panel runs on /opt/c/TOLVIK.ini, and 2 others do: choose one with --port"},
        {"three boards, none own",
         {a, left, right},
         "/opt/c/TOLVIK.ini",
         "",
         "",
         nullptr,
         "no panel runs on /opt/c/TOLVIK.ini, and 3 others do, for the board without a name, "
         "left and right: choose one with --board NAME or --port PORT (tolvik list shows them)"},
        {"port by name", {a, b}, "/opt/c/TOLVIK.ini", "", "ttyUSB1", "b", ""},
        {"port by path", {a, b}, "/opt/b/TOLVIK.ini", "", "/dev/ttyUSB0", "a", ""},
        {"port of none",
         {a, b},
         "/opt/a/TOLVIK.ini",
         "",
         "ttyS0",
         nullptr,
         "no panel runs on port ttyS0"},
        {"port of two",
         {a, panel("c", "/dev/ttyUSB0", "/opt/c/TOLVIK.ini")},
         "/opt/d/TOLVIK.ini",
         "",
         "ttyUSB0",
         nullptr,
         "2 panels run on port ttyUSB0"},
        {"port of two, one own",
         {a, panel("c", "/dev/ttyUSB0", "/opt/c/TOLVIK.ini")},
         "/opt/c/TOLVIK.ini",
         "",
         "ttyUSB0",
         "c",
         ""},
        {"board by name", {a, left, right}, "/elsewhere/right/TOLVIK.ini", "right", "", "r", ""},
        {"board by name, own file",
         {a, left, right},
         "/h/.config/tolvik/left/TOLVIK.ini",
         "left",
         "",
         "l",
         ""},
        {"a board's own file is no other board's",
         {left},
         "/h/.config/tolvik/right/TOLVIK.ini",
         "right",
         "",
         nullptr,
         "no panel runs for board right: start it with tolvik serve --board right, systemctl "
         "--user start tolvik@right or tolvik --board right"},
        {"board and the port of another",
         {left, right},
         "/x",
         "left",
         "/dev/p3/board",
         nullptr,
         "no panel of board left runs on port /dev/p3/board"},
        {"a port name ending alike picks none by its end",
         {left, right},
         "/x",
         "",
         "board",
         nullptr,
         "no panel runs on port board"},
        {"the same board from two programs",
         {left, panel("l2", "/dev/p4/board", "/opt/t/left/TOLVIK.ini", "left")},
         "/x",
         "left",
         "",
         nullptr,
         "2 panels run for board left (programs in different folders): choose one with --port "
         "PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts empty for each case, so a successful choice must leave it empty to match.
        QString why;
        const RunningPanel* chosen = ChoosePanel(
            c.panels,
            {QString::fromLatin1(c.own), QString::fromLatin1(c.board), QString::fromLatin1(c.port)},
            why);
        // Both sides turn "no panel" into an empty string, so a null pointer is neither
        // dereferenced nor made into a std::string.
        EXPECT_EQ(chosen ? chosen->service.toStdString() : "", c.chosen ? c.chosen : "");
        EXPECT_EQ(why.toStdString(), c.why);
    }
}

// Compares the whole output in both forms, so a change of wording, order or spacing shows up here.
// Scripts may read either one.
TEST(StatusReportTest, OneLineForTheLinkAndEachRelayOrOneJsonObject) {
    RunningPanel panel;
    // Bit n stands for relay n + 1: 0x86 is 1000 0110, so relays 2, 3 and 8 are on, and JSON gives
    // the same byte as value 134.
    panel.relays = 0x86;
    // 0x80 is bit 7, relay 8. The report shows it as on, the state the user sees, and adds that
    // the relay on the board is off.
    panel.inverted = 0x80;
    panel.linkOpen = true;
    panel.port = "/dev/ttyUSB0";
    panel.settingsFile = "/opt/a/TOLVIK.ini";
    panel.names = QStringList{"", "Pump", "", "", "", "", "", "Heizung \"Süd\""};
    EXPECT_EQ(StatusReport::Text(panel).toStdString(), "link: open (/dev/ttyUSB0)\n"
                                                       "relay 1: off\n"
                                                       "relay 2: on (Pump)\n"
                                                       "relay 3: on\n"
                                                       "relay 4: off\n"
                                                       "relay 5: off\n"
                                                       "relay 6: off\n"
                                                       "relay 7: off\n"
                                                       "relay 8: on (Heizung \"Süd\") [inverted: "
                                                       "the board's relay is off]\n"
                                                       "settings: /opt/a/TOLVIK.ini\n");
    // Object keys come out in alphabetical order, which makes a comparison of the full string
    // possible. Relays without a name have nameReaches false, since there is nothing to type.
    EXPECT_EQ(
        StatusReport::Json(panel).toStdString(),
        "{\"board\":\"\",\"failing\":\"\",\"link\":{\"open\":true,\"port\":\"/dev/ttyUSB0\","
        "\"reason\":\"\"},\"relays\":["
        "{\"inverted\":false,\"name\":\"\",\"nameReaches\":false,\"on\":false,\"relay\":1},"
        "{\"inverted\":false,\"name\":\"Pump\",\"nameReaches\":true,\"on\":true,\"relay\":2},"
        "{\"inverted\":false,\"name\":\"\",\"nameReaches\":false,\"on\":true,\"relay\":3},"
        "{\"inverted\":false,\"name\":\"\",\"nameReaches\":false,\"on\":false,\"relay\":4},"
        "{\"inverted\":false,\"name\":\"\",\"nameReaches\":false,\"on\":false,\"relay\":5},"
        "{\"inverted\":false,\"name\":\"\",\"nameReaches\":false,\"on\":false,\"relay\":6},"
        "{\"inverted\":false,\"name\":\"\",\"nameReaches\":false,\"on\":false,\"relay\":7},"
        "{\"inverted\":true,\"name\":\"Heizung "
        "\\\"Süd\\\"\",\"nameReaches\":true,\"on\":true,\"relay\":8}],"
        "\"settingsFile\":\"/opt/a/TOLVIK.ini\",\"settingsFileReason\":\"\",\"value\":134}\n");
    panel.linkOpen = false;
    // The link line with its newline takes 28 characters; the 29th, the r of "relay 1", shows that
    // no reason line comes between when linkReason is empty.
    EXPECT_EQ(StatusReport::Text(panel).toStdString().substr(0, 29),
              "link: closed (/dev/ttyUSB0)\nr");
    // The reason, escaped as any outside text, goes under the link line and into link.reason.
    panel.linkReason = "No device at /dev/ttyUSB0.\x1b[2J";
    // The escape byte becomes the four visible characters \x1b, which brings the link and reason
    // lines to 72 characters; the 73rd is again the r of "relay 1".
    EXPECT_EQ(StatusReport::Text(panel).toStdString().substr(0, 73),
              "link: closed (/dev/ttyUSB0)\n  reason: No device at /dev/ttyUSB0.\\x1b[2J\nr");
    EXPECT_NE(StatusReport::Json(panel).toStdString().find(
                  "\"reason\":\"No device at /dev/ttyUSB0.\\u001b[2J\""),
              std::string::npos);
}

// Where the settings file is and why, and what keeps failing, close the text; JSON carries both.
TEST(StatusReportTest, SaysWhereTheSettingsAreAndWhatKeepsFailing) {
    // relays and names keep their defaults, so the expected "relay 8: off" also shows that a panel
    // without a name list still gets its relay lines.
    RunningPanel panel;
    panel.port = "/dev/ttyUSB0";
    panel.settingsFile = "/home/ann/.config/tolvik/TOLVIK.ini";
    panel.settingsFileReason = "/usr/bin is not writable and holds no TOLVIK.ini, so the file is "
                               "the user's own.";
    panel.standingFailure = "Unable to write to /home/ann/.config/tolvik/TOLVIK.ini\x1b";
    const std::string text = StatusReport::Text(panel).toStdString();
    // Matching the end of the text fixes the order: the last relay, the settings path, its reason
    // indented below, then the failure.
    EXPECT_TRUE(text.ends_with(
        "relay 8: off\n"
        "settings: /home/ann/.config/tolvik/TOLVIK.ini\n"
        "  /usr/bin is not writable and holds no TOLVIK.ini, so the file is the user's own.\n"
        "failing: Unable to write to /home/ann/.config/tolvik/TOLVIK.ini\\x1b\n"))
        << text;
    const std::string json = StatusReport::Json(panel).toStdString();
    // The trailing control byte is escaped here too, in the JSON way rather than the text way.
    EXPECT_NE(
        json.find("\"failing\":\"Unable to write to /home/ann/.config/tolvik/TOLVIK.ini\\u001b\""),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("\"settingsFileReason\":\"/usr/bin is not writable"), std::string::npos)
        << json;
}

// Names that numbers or other names shadow, and what a terminal would do with the rest, as
// status shows them; JSON keeps the name as it is and says whether it reaches its relay.
TEST(StatusReportTest, NamesAreShownSafelyAndMarkedWhenTheyCannotReachTheirRelay) {
    RunningPanel panel;
    // Bit 0 alone is set, so relay 1 is the one that is on.
    panel.relays = 0x01;
    panel.port = "/dev/ttyUSB0\x1b]0;owned\x07";
    // Each name tries one thing. "7" and "12" are numbers, and "12" counts as one although there
    // is no relay 12. "Pump" and "pUMP" differ only in case. The others hold terminal colour
    // codes, a tab, and U+202E, which reverses the order in which later characters are displayed.
    panel.names = QStringList{"7",
                              "Pump",
                              "\x1b[31mred\x1b[0m",
                              "pUMP",
                              "12",
                              "tab\there",
                              QString::fromUtf8("evil\u202egnp.exe"),
                              ""};
    EXPECT_EQ(StatusReport::Text(panel).toStdString(),
              "link: closed (/dev/ttyUSB0\\x1b]0;owned\\x07)\n"
              "relay 1: on (7) [name is a number: use 1]\n"
              "relay 2: off (Pump) [name is also the name of relay 4: use 2]\n"
              "relay 3: off (\\x1b[31mred\\x1b[0m)\n"
              "relay 4: off (pUMP) [name is also the name of relay 2: use 4]\n"
              "relay 5: off (12) [name is a number: use 5]\n"
              "relay 6: off (tab\\x09here)\n"
              "relay 7: off (evil\\u{202e}gnp.exe)\n"
              "relay 8: off\n"
              "settings: \n");
    const std::string json = StatusReport::Json(panel).toStdString();
    EXPECT_NE(
        json.find(
            "{\"inverted\":false,\"name\":\"\\u001b[31mred\\u001b[0m\",\"nameReaches\":true,"),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"inverted\":false,\"name\":\"7\",\"nameReaches\":false,"),
              std::string::npos)
        << json;
    // Both sharers of a name are unreachable by it; neither relay 2 nor relay 4 takes precedence.
    EXPECT_NE(json.find("{\"inverted\":false,\"name\":\"pUMP\",\"nameReaches\":false,"),
              std::string::npos)
        << json;
}

// Problem returns an empty string for a name that works or is missing; otherwise it says what is
// in the way and which number to use.
TEST(NameReachTest, NumbersWinAndSharedNamesReachNone) {
    // "Fan", "FAN" and "fan" make relays 2, 4 and 6 collide, and each message lists the other two.
    // "08" is a number despite its leading zero. "Pump 2" is neither a number nor equal to "Pump",
    // so both of those work.
    const QStringList names{"7", "Fan", "", "FAN", "Pump", "fan", "08", "Pump 2"};
    const char* problems[] = {
        "a number: use 1",
        "also the name of relay 4, 6: use 2",
        "",
        "also the name of relay 2, 6: use 4",
        "",
        "also the name of relay 2, 4: use 6",
        "a number: use 7",
        "",
    };
    // Relays count from 1 and the array from 0, hence relay - 1.
    for (int relay = 1; relay <= 8; ++relay)
        EXPECT_EQ(NameReach::Problem(names, relay).toStdString(), problems[relay - 1]) << relay;
    const QStringList warnings = NameReach::Warnings(names);
    // Relays 1, 2, 4, 6 and 7 have a problem, which makes five warnings. The count is asserted
    // first because front() needs a non-empty list.
    ASSERT_EQ(warnings.size(), 5);
    EXPECT_EQ(
        warnings.front().toStdString(),
        "relay 1's name \"7\" does not reach it from the command line: it is a number: use 1");
    // The five empty names are equal to one another but are not treated as a shared name.
    EXPECT_TRUE(NameReach::Warnings({"A", "B", "", "", "", "", "", "C"}).isEmpty());
}

// The device a name leads to decides, not its spelling: a stored symlink, the device it leads
// to, another spelling of the same path.
TEST(SameDeviceTest, NamesThatLeadToOneDeviceMatch) {
    const TempFolder folder;
    // Pseudo-terminals give two distinct device nodes that exist on any machine, with no board
    // attached.
    const tolvik::testing::PseudoTerminal board;
    const tolvik::testing::PseudoTerminal other;
    const std::string link = folder.PointLink("board", board.SlavePath());
    // Takes the last part of the real path, so /dev/pts/4 becomes /dev/./pts/../pts/4: another
    // text for the same node.
    const std::string dotted =
        "/dev/./pts/../pts/" + std::filesystem::path(board.SlavePath()).filename().string();
    struct Case {
        const char* what;
        std::string a;
        std::string b;
        bool same;
    };
    // A name without a folder is looked up under /dev, so "null" is /dev/null. Devices that are
    // absent cannot be compared as devices; there the completed paths decide, which makes
    // "ttyNONE" equal to "/dev/ttyNONE" but keeps ttyNONE0 and ttyNONE1 apart.
    const Case cases[] = {
        {"a symlink and its device", link, board.SlavePath(), true},
        {"another spelling", dotted, board.SlavePath(), true},
        {"a symlink and another spelling", link, dotted, true},
        {"two devices", board.SlavePath(), other.SlavePath(), false},
        {"a symlink and another device", link, other.SlavePath(), false},
        {"a bare name and its path", "null", "/dev/null", true},
        {"absent, spelled alike", "ttyNONE", "/dev/ttyNONE", true},
        {"absent, spelled apart", "/dev/ttyNONE0", "/dev/ttyNONE1", false},
        {"a file and a device", (folder / "plain").string(), "/dev/null", false},
    };
    // Must come before the loop: the last case compares a regular file that exists, not an absent
    // path.
    tolvik::testing::WriteWholeFile(folder / "plain", "");
    for (const Case& c : cases) {
        EXPECT_EQ(SameDevice(c.a, c.b), c.same) << c.what;
        // Swapping the arguments checks that the answer does not depend on which side holds the
        // link or the short name.
        EXPECT_EQ(SameDevice(c.b, c.a), c.same) << c.what << ", turned round";
    }

    // The same rule seen through ChoosePanel: the panel stores the symlink, the user gives the
    // device's path, and the port still matches.
    RunningPanel stored;
    stored.service = "linked";
    stored.port = QString::fromStdString(link);
    QString why;
    const RunningPanel* chosen = ChoosePanel(
        {stored}, {"/opt/x/TOLVIK.ini", {}, QString::fromStdString(board.SlavePath())}, why);
    // If nothing is chosen, why takes the place of the service name, so the test output shows the
    // reason.
    EXPECT_EQ(chosen ? chosen->service.toStdString() : why.toStdString(), "linked");
}

} // namespace

// With a broker the status adds its line and object; a reason from outside is shown escaped.
TEST(StatusReportTest, TheMqttLineAndObject) {
    // The three cases are the forms of the line. A working connection shows broker and topic; a
    // broken one shows the broker and the reason, without the topic; a connection with a reason
    // joins both with "but". The JSON object carries the same four keys in all of them.
    const struct {
        const char* name;
        QVariantMap mqtt;
        std::string line;
        std::string object;
    } cases[] = {
        {"connected",
         {{"connected", true}, {"broker", "broker.lan:1883"}, {"topic", "lab/b1"}, {"reason", ""}},
         "mqtt: connected to broker.lan:1883 as lab/b1\n",
         "\"mqtt\":{\"broker\":\"broker.lan:1883\",\"connected\":true,\"reason\":\"\","
         "\"topic\":\"lab/b1\"}"},
        {"not connected",
         {{"connected", false},
          {"broker", "broker.lan:8883"},
          {"topic", "lab/b1"},
          {"reason", "certificate verify failed\x1b]0;x\x07"}},
         "mqtt: not connected to broker.lan:8883: certificate verify failed\\x1b]0;x\\x07\n",
         "\"mqtt\":{\"broker\":\"broker.lan:8883\",\"connected\":false,\"reason\":\"certificate "
         "verify failed\\u001b]0;x\\u0007\",\"topic\":\"lab/b1\"}"},
        {"connected, but refused",
         {{"connected", true},
          {"broker", "broker.lan:1883"},
          {"topic", "lab/b1"},
          {"reason", "the broker refused the subscription to lab/b1/relay/+/set: check its ACL"}},
         "mqtt: connected to broker.lan:1883 as lab/b1, but the broker refused the subscription "
         "to lab/b1/relay/+/set: check its ACL\n",
         "\"mqtt\":{\"broker\":\"broker.lan:1883\",\"connected\":true,\"reason\":\"the broker "
         "refused the subscription to lab/b1/relay/+/set: check its ACL\",\"topic\":\"lab/b1\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningPanel panel;
        panel.port = "/dev/ttyUSB0";
        panel.mqtt = c.mqtt;
        const std::string text = StatusReport::Text(panel).toStdString();
        // Runs from "mqtt:" to the end of the text, so the line must also be the last one. If it
        // is missing, substr throws and the case fails.
        EXPECT_EQ(text.substr(text.find("mqtt:")), c.line);
        // Searches for the object alone, because the rest of the JSON is covered by the tests
        // above.
        EXPECT_NE(StatusReport::Json(panel).toStdString().find(c.object), std::string::npos)
            << StatusReport::Json(panel).toStdString();
    }
}
