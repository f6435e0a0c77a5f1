// SPDX-License-Identifier: MIT
#include "app/cli/RelayArgument.h"
#include "app/cli/RunningPanels.h"
#include "app/cli/StatusReport.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

TEST(RelayArgumentTest, NumbersAndNamesFindOneRelayOrSayWhyNot) {
    const QStringList names{"", "Pump", "", "", "pump", "Fan", "", "Heater in the hall"};
    struct Case {
        const char* text;
        int relay;
        const char* error;
    };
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
    EXPECT_FALSE(RelayArgument::IsNumber("1a"));
    EXPECT_FALSE(RelayArgument::IsNumber(""));
    EXPECT_EQ(RelayArgument::Find("Fan", {}).relay, 0);
}

TEST(ChoosePanelTest, OwnSettingsFileThenTheOnlyOneThenThePortDecide) {
    auto panel = [](const char* service, const char* port, const char* file) {
        RunningPanel p;
        p.service = service;
        p.port = port;
        p.settingsFile = file;
        return p;
    };
    const RunningPanel a = panel("a", "ttyUSB0", "/opt/a/TOLVIK.ini");
    const RunningPanel b = panel("b", "/dev/ttyUSB1", "/opt/b/TOLVIK.ini");
    struct Case {
        const char* what;
        QList<RunningPanel> panels;
        const char* own;
        const char* port;
        const char* chosen; // service, or nothing
        const char* why;
    };
    const Case cases[] = {
        {"own among two", {a, b}, "/opt/b/TOLVIK.ini", "", "b", ""},
        {"the only one", {a}, "/opt/c/TOLVIK.ini", "", "a", ""},
        {"none", {}, "/opt/c/TOLVIK.ini", "", nullptr, "no panel is running"},
        {"two, neither own",
         {a, b},
         "/opt/c/TOLVIK.ini",
         "",
         nullptr,
         "no panel runs on /opt/c/TOLVIK.ini, and 2 others do: choose one with --port"},
        {"port by name", {a, b}, "/opt/c/TOLVIK.ini", "ttyUSB1", "b", ""},
        {"port by path", {a, b}, "/opt/b/TOLVIK.ini", "/dev/ttyUSB0", "a", ""},
        {"port of none",
         {a, b},
         "/opt/a/TOLVIK.ini",
         "ttyS0",
         nullptr,
         "no panel runs on port ttyS0"},
        {"port of two",
         {a, panel("c", "/dev/ttyUSB0", "/opt/c/TOLVIK.ini")},
         "/opt/d/TOLVIK.ini",
         "ttyUSB0",
         nullptr,
         "2 panels run on port ttyUSB0"},
        {"port of two, one own",
         {a, panel("c", "/dev/ttyUSB0", "/opt/c/TOLVIK.ini")},
         "/opt/c/TOLVIK.ini",
         "ttyUSB0",
         "c",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        const RunningPanel* chosen =
            ChoosePanel(c.panels, QString::fromLatin1(c.own), QString::fromLatin1(c.port), why);
        EXPECT_EQ(chosen ? chosen->service.toStdString() : "", c.chosen ? c.chosen : "");
        EXPECT_EQ(why.toStdString(), c.why);
    }
}

TEST(StatusReportTest, OneLineForTheLinkAndEachRelayOrOneJsonObject) {
    RunningPanel panel;
    panel.relays = 0x86;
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
                                                       "relay 8: on (Heizung \"Süd\")\n");
    EXPECT_EQ(
        StatusReport::Json(panel).toStdString(),
        "{\"link\":{\"open\":true,\"port\":\"/dev/ttyUSB0\"},\"relays\":["
        "{\"name\":\"\",\"on\":false,\"relay\":1},{\"name\":\"Pump\",\"on\":true,\"relay\":2},"
        "{\"name\":\"\",\"on\":true,\"relay\":3},{\"name\":\"\",\"on\":false,\"relay\":4},"
        "{\"name\":\"\",\"on\":false,\"relay\":5},{\"name\":\"\",\"on\":false,\"relay\":6},"
        "{\"name\":\"\",\"on\":false,\"relay\":7},"
        "{\"name\":\"Heizung \\\"Süd\\\"\",\"on\":true,\"relay\":8}],"
        "\"settingsFile\":\"/opt/a/TOLVIK.ini\",\"value\":134}\n");
    panel.linkOpen = false;
    EXPECT_EQ(StatusReport::Text(panel).toStdString().substr(0, 29),
              "link: closed (/dev/ttyUSB0)\nr");
}

} // namespace
