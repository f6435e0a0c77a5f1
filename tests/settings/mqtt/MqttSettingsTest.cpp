// SPDX-License-Identifier: MIT
#include "settings/mqtt/MqttSettings.h"

#include "settings/ini/IniFile.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Writes small settings files and checks what LoadMqttSettings makes of them: host, port, topic,
// discovery prefix and a problem text. The table cases go through Load with a host already given,
// and the other tests cover a missing host, the default topic and the file staying unchanged.
// Without a host there are no settings at all, while a bad value still gives settings, with the
// problem filled in.
struct MqttCase {
    const char* name;
    std::string section; // the [Mqtt] section's lines
    int port;
    std::string topic;
    std::string discovery;
    std::string problemPart; // empty: no problem
};

// GoogleTest finds this by the argument's type and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const MqttCase& c, std::ostream* out) {
    *out << c.name;
}

class MqttSettingsTest : public ::testing::TestWithParam<MqttCase> {
protected:
    TempFolder folder;
    std::filesystem::path file = folder / "TOLVIK.ini";

    // Replaces the settings file with a [Serial] section and the given text, then loads it for the
    // host name bench, no board name and a fixed key. The default topic in the table,
    // tolvik/bench-01234567, comes from these arguments: the host name and the first eight
    // characters of the key.
    std::optional<MqttSettings> Load(const std::string& text) {
        WriteWholeFile(file, "[Serial]\nCom=/dev/ttyUSB0\n" + text);
        return LoadMqttSettings(IniFile(file), "bench", "", "0123456789ab");
    }
};

TEST_P(MqttSettingsTest, ReadsTheSection) {
    const MqttCase& c = GetParam();
    const std::optional<MqttSettings> settings = Load("[Mqtt]\nHost=broker.lan\n" + c.section);
    // Stops the test here, because reading an empty optional below would be undefined.
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->host, "broker.lan");
    // The fields are checked even where a problem is expected: a refused port falls back to 1883,
    // but a refused topic or discovery prefix is kept as written.
    EXPECT_EQ(settings->port, c.port);
    EXPECT_EQ(settings->topic, c.topic);
    EXPECT_EQ(settings->discovery, c.discovery);
    if (c.problemPart.empty())
        EXPECT_EQ(settings->problem, "");
    else
        EXPECT_NE(settings->problem.find(c.problemPart), std::string::npos) << settings->problem;
}

// A text with a NUL needs its length given, or it would end there: "Topic=lab/bench1" is 16 bytes,
// and the NUL and three more make 20. C2 85 is the UTF-8 form of U+0085, while C0 AF spells a
// slash in two bytes, which UTF-8 forbids.
INSTANTIATE_TEST_SUITE_P(
    Keys, MqttSettingsTest,
    ::testing::Values(
        MqttCase{"Defaults", "", 1883, "tolvik/bench-01234567", "homeassistant", ""},
        MqttCase{"TlsPortWithCaFile", "CaFile=/etc/ca.pem\n", 8883, "tolvik/bench-01234567",
                 "homeassistant", ""},
        MqttCase{"PortGivenWinsOverTls", "CaFile=/etc/ca.pem\nPort=9999\n", 9999,
                 "tolvik/bench-01234567", "homeassistant", ""},
        MqttCase{"TopicGivenTrailingSlashDropped", "Topic=lab/bench1/\n", 1883, "lab/bench1",
                 "homeassistant", ""},
        // The reader keeps an inline ';' as part of the value.
        MqttCase{"InlineSemicolonStaysInValue", "Topic=lab/a;b\n", 1883, "lab/a;b", "homeassistant",
                 ""},
        MqttCase{"EmptyDiscoveryTurnsItOff", "Discovery=\n", 1883, "tolvik/bench-01234567", "", ""},
        MqttCase{"OtherDiscoveryPrefix", "Discovery=ha\n", 1883, "tolvik/bench-01234567", "ha", ""},
        MqttCase{"PortNotANumber", "Port=eighty\n", 1883, "tolvik/bench-01234567", "homeassistant",
                 "Port=eighty"},
        MqttCase{"PortOutOfRange", "Port=70000\n", 1883, "tolvik/bench-01234567", "homeassistant",
                 "not a port number"},
        MqttCase{"PortInHexadecimal", "Port=0x50\n", 1883, "tolvik/bench-01234567", "homeassistant",
                 "Port=0x50"},
        MqttCase{"TopicWithWildcard", "Topic=lab/#\n", 1883, "lab/#", "homeassistant", "wildcard"},
        MqttCase{"DiscoveryWithWildcard", "Discovery=ha/+\n", 1883, "tolvik/bench-01234567", "ha/+",
                 "wildcard"},
        // Topics the library would refuse at subscribe, publish and last will, or a NUL that
        // would cut the topic into another one: refused when read.
        MqttCase{"TopicWithAControlCharacter", "Topic=lab/be\x07nch\n", 1883, "lab/be\x07nch",
                 "homeassistant", "Topic in [Mqtt] holds a control character (U+0007)"},
        MqttCase{"TopicWithATab", "Topic=lab/be\tnch\n", 1883, "lab/be\tnch", "homeassistant",
                 "Topic in [Mqtt] holds a control character (U+0009)"},
        MqttCase{"TopicWithAC1Control", "Topic=lab/\xc2\x85\n", 1883, "lab/\xc2\x85",
                 "homeassistant", "Topic in [Mqtt] holds a control character (U+0085)"},
        MqttCase{"TopicWithANul", std::string("Topic=lab/bench1\0/x\n", 20), 1883,
                 std::string("lab/bench1\0/x", 13), "homeassistant",
                 "Topic in [Mqtt] holds a NUL character"},
        MqttCase{"TopicNotUtf8", "Topic=lab/b\xe9nch\n", 1883, "lab/b\xe9nch", "homeassistant",
                 "Topic in [Mqtt] is not valid UTF-8"},
        MqttCase{"TopicWithAnOverlongSlash", "Topic=lab\xc0\xafx\n", 1883, "lab\xc0\xafx",
                 "homeassistant", "Topic in [Mqtt] is not valid UTF-8"},
        MqttCase{"TopicInOtherScripts", "Topic=lab/b\xc3\xa4nk/\xe2\x82\xac\n", 1883,
                 "lab/b\xc3\xa4nk/\xe2\x82\xac", "homeassistant", ""},
        MqttCase{"DiscoveryWithAnEscape", "Discovery=ha\x1b[2J\n", 1883, "tolvik/bench-01234567",
                 "ha\x1b[2J", "Discovery in [Mqtt] holds a control character (U+001B)"}),
    CaseName());

TEST_F(MqttSettingsTest, NoHostMeansNoMqtt) {
    const struct {
        const char* section;
        bool mqtt;
    } cases[] = {
        {"", false},
        {"[Mqtt]\nPort=1883\nTopic=lab/x\n", false},
        {"[Mqtt]\nHost=\n", false},
        {"[Other]\nHost=broker.lan\n", false},
        {"[Mqtt]\nHost=broker.lan\n", true},
        {"[Mqtt]\nHost=broker.lan\nPort=x\n", true}, // a bad port is a problem, not no MQTT
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Load(c.section).has_value(), c.mqtt) << c.section;
        // Must agree with the load above: both say whether the file names a host, whatever the
        // state of the other keys.
        EXPECT_EQ(NamesMqttHost(IniFile(file)), c.mqtt) << c.section;
    }
}

TEST_F(MqttSettingsTest, TheDefaultTopicNamesTheBoardOrTheHostAndTheKey) {
    WriteWholeFile(file, "[Mqtt]\nHost=h\n");
    // Each character that does not fit becomes one underscore, so "hall/left #2" gives
    // hall_left__2: one for the slash, one for the blank and one for the #. A board name that is
    // not empty takes the place of the host name.
    const struct {
        const char* host;
        const char* board;
        const char* topic;
    } cases[] = {
        {"bench", "", "tolvik/bench-0123abcd"},
        {"bench", "pumps", "tolvik/pumps-0123abcd"},
        // Made safe for one topic level.
        {"my host+#", "", "tolvik/my_host__-0123abcd"},
        {"bench", "hall/left #2", "tolvik/hall_left__2-0123abcd"},
    };
    for (const auto& c : cases) {
        const std::optional<MqttSettings> settings =
            LoadMqttSettings(IniFile(file), c.host, c.board, "0123abcd9876");
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->topic, c.topic) << c.host << " " << c.board;
        EXPECT_EQ(settings->problem, "");
    }
}

TEST_F(MqttSettingsTest, TheSettingsFileIsOnlyRead) {
    // The mixed line ends and the inline semicolon are details that could change if loading wrote
    // the file out again.
    const std::string text = "[Serial]\nCom=/dev/ttyUSB0\n[Mqtt]\nHost=broker.lan\r\nTopic=x ; y\n";
    WriteWholeFile(file, text);
    ASSERT_TRUE(LoadMqttSettings(IniFile(file), "bench", "", "0123456789ab"));
    EXPECT_EQ(ReadWholeFile(file), text);
}

} // namespace
