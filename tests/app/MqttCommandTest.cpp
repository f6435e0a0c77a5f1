// SPDX-License-Identifier: MIT
#include "app/mqtt/MqttCommand.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <variant>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Passes a topic, a payload and the retained flag to ParseMqttCommand() under the base topic
// lab/bench1 and checks that the message becomes the right command or is ignored for the right
// reason. The type held in `expected` picks the branch: an MqttCommand must match in kind, relay
// and pulse, a string must occur in the reason given. The table at the end supplies the rows,
// which run as separate tests and share no state.
struct CommandCase {
    const char* name;
    std::string topic;
    std::string payload;
    bool retained;
    // Run: the command; ignored: a part of the reason.
    std::variant<MqttCommand, std::string> expected;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// CommandCase. Without it a failed case would be shown as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

// The pulse is in milliseconds. It is compared for the other kinds too, so On, Off and Toggle must
// come back with a pulse of 0.
MqttCommand Command(MqttCommand::Kind kind, int relay, long pulse = 0) {
    return {kind, relay, std::chrono::milliseconds(pulse)};
}

class MqttCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(MqttCommandTest, RunsOnlyAWellFormedFreshCommand) {
    const CommandCase& c = GetParam();
    const auto parsed = ParseMqttCommand("lab/bench1", c.topic, c.payload, c.retained);
    if (const auto* expected = std::get_if<MqttCommand>(&c.expected)) {
        const auto* command = std::get_if<MqttCommand>(&parsed);
        // The text after << is evaluated only on failure, when `parsed` holds the other
        // alternative, so std::get() finds its MqttIgnored. The assertion also keeps the lines
        // below from using a null pointer.
        ASSERT_NE(command, nullptr) << std::get<MqttIgnored>(parsed).why;
        EXPECT_EQ(command->kind, expected->kind);
        EXPECT_EQ(command->relay, expected->relay);
        EXPECT_EQ(command->pulse, expected->pulse);
    } else {
        const auto* ignored = std::get_if<MqttIgnored>(&parsed);
        ASSERT_NE(ignored, nullptr) << "run, but should be ignored";
        // A part of the reason is enough, so a row fixes just the words that matter to it, such as
        // the permitted range.
        EXPECT_NE(ignored->why.find(std::get<std::string>(c.expected)), std::string::npos)
            << ignored->why;
    }
}

// For the rows that are about the payload or the retained flag; those that run must therefore give
// relay 3.
const std::string Set3 = "lab/bench1/relay/3/set";

INSTANTIATE_TEST_SUITE_P(
    Commands, MqttCommandTest,
    ::testing::Values(
        CommandCase{"On", Set3, "ON", false, Command(MqttCommand::Kind::On, 3)},
        CommandCase{"Off", "lab/bench1/relay/8/set", "OFF", false,
                    Command(MqttCommand::Kind::Off, 8)},
        CommandCase{"Toggle", "lab/bench1/relay/1/set", "TOGGLE", false,
                    Command(MqttCommand::Kind::Toggle, 1)},
        CommandCase{"ShortestPulse", Set3, "PULSE 10", false,
                    Command(MqttCommand::Kind::Pulse, 3, 10)},
        CommandCase{"LongestPulse", Set3, "PULSE 3600000", false,
                    Command(MqttCommand::Kind::Pulse, 3, 3600000)},
        CommandCase{"PulseTooShort", Set3, "PULSE 9", false, std::string("10 to 3600000")},
        CommandCase{"PulseTooLong", Set3, "PULSE 3600001", false, std::string("10 to 3600000")},
        CommandCase{"PulseHuge", Set3, "PULSE 99999999999999999999", false,
                    std::string("10 to 3600000")},
        CommandCase{"PulseNegative", Set3, "PULSE -5", false, std::string("10 to 3600000")},
        CommandCase{"PulseWithoutNumber", Set3, "PULSE ", false, std::string("10 to 3600000")},
        CommandCase{"PulseWithUnit", Set3, "PULSE 500ms", false, std::string("10 to 3600000")},
        CommandCase{"LowerCase", Set3, "on", false, std::string("unknown command")},
        CommandCase{"TrailingNewline", Set3, "ON\n", false,
                    std::string("unknown command \"ON\\x0a\"")},
        CommandCase{"DirectionOverride", Set3, "O\xe2\x80\xaeN", false,
                    std::string("unknown command \"O\\u{202e}N\"")},
        CommandCase{"NotUtf8", Set3, "O\xffN", false, std::string("unknown command \"O\\xffN\"")},
        CommandCase{"LettersStay", Set3, "\xc3\x96N", false,
                    std::string("unknown command \"\xc3\x96N\"")},
        CommandCase{"TopicEscaped", "lab/bench1/relay/3\xe2\x80\xa8/set", "ON", false,
                    std::string("no relay 3\\u{2028} (relays are 1 to 8)")},
        CommandCase{"Empty", Set3, "", false, std::string("unknown command")},
        CommandCase{"TooLong", Set3, std::string(65, 'O'), false, std::string("65 bytes")},
        CommandCase{"Retained", Set3, "ON", true, std::string("retained")},
        CommandCase{"RelayZero", "lab/bench1/relay/0/set", "ON", false, std::string("no relay 0")},
        CommandCase{"RelayNine", "lab/bench1/relay/9/set", "ON", false, std::string("no relay 9")},
        CommandCase{"RelayWithLeadingZero", "lab/bench1/relay/03/set", "ON", false,
                    std::string("no relay 03")},
        CommandCase{"RelayNotANumber", "lab/bench1/relay/x/set", "ON", false,
                    std::string("no relay x")},
        CommandCase{"OtherBaseTopic", "lab/bench2/relay/3/set", "ON", false,
                    std::string("not a command topic")},
        CommandCase{"StateTopic", "lab/bench1/relay/3", "ON", false,
                    std::string("not a command topic")}),
    CaseName());

} // namespace
