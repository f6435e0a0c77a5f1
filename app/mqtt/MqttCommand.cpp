// SPDX-License-Identifier: MIT
#include "app/mqtt/MqttCommand.h"

#include "app/control/PulseLimits.h"
#include "app/text/SafeText.h"
#include "relays/RelayCommand.h"

#include <charconv>

namespace tolvik {

namespace {

// Turns one MQTT message into either a relay command or the reason it is ignored. The checks run
// in a fixed order, topic shape, relay number, retained flag, length and then payload, and the
// first one that fails decides the reason. Nothing is switched or logged here: the outcome is only
// returned. Topic and payload text passes through SafeUtf8 before it goes into a reason.
MqttIgnored Ignored(std::string why) {
    return {std::move(why)};
}

// Needed before std::from_chars, which accepts a leading minus and stops without an error at the
// first other character, so "5x" would read as 5.
bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::variant<MqttCommand, MqttIgnored> ParseMqttCommand(std::string_view base,
                                                        std::string_view topic,
                                                        std::string_view payload, bool retained) {
    const std::string prefix = std::string(base) + "/relay/";
    constexpr std::string_view suffix = "/set";
    // The length test keeps prefix and suffix from sharing a slash. With base "a", the topic
    // "a/relay/set" has 11 characters, starts with "a/relay/" (8) and ends with "/set" (4);
    // without the test the length taken for the number would wrap below zero.
    if (topic.substr(0, prefix.size()) != prefix || topic.size() < prefix.size() + suffix.size() ||
        topic.substr(topic.size() - suffix.size()) != suffix)
        return Ignored("not a command topic: " + SafeUtf8(topic));
    const std::string_view number =
        topic.substr(prefix.size(), topic.size() - prefix.size() - suffix.size());
    int relay = 0;
    // One digit only, so "03" is refused like "12". The order matters: relay is checked for range
    // only after it has been parsed.
    if (!AllDigits(number) || number.size() > 1 ||
        std::from_chars(number.data(), number.data() + number.size(), relay).ec != std::errc() ||
        !IsRelayNumber(relay)) {
        std::string why = "no relay ";
        why += SafeUtf8(number);
        why += " (relays are ";
        why += RelayRange;
        why += ") on ";
        why += SafeUtf8(topic);
        return Ignored(why);
    }
    // Tested before the payload is looked at, so a retained message gets this reason even when its
    // payload is malformed too.
    if (retained)
        return Ignored("a retained command on " + SafeUtf8(topic) +
                       " is stale and not run; clear it with an empty retained message");
    if (payload.size() > MqttPayloadLimit)
        return MqttCommandTooLong(topic, payload.size());

    MqttCommand command;
    command.relay = relay;
    if (payload == "ON") {
        command.kind = MqttCommand::Kind::On;
    } else if (payload == "OFF") {
        command.kind = MqttCommand::Kind::Off;
    } else if (payload == "TOGGLE") {
        command.kind = MqttCommand::Kind::Toggle;
    } else if (payload.substr(0, 6) == "PULSE ") {
        const std::string_view digits = payload.substr(6);
        long long milliseconds = 0;
        // Ten digits fit a long long, so the parse cannot overflow. Leading zeros count towards
        // the ten, and a second space or a trailing blank fails AllDigits. Both limits are
        // themselves allowed.
        if (!AllDigits(digits) || digits.size() > 10 ||
            std::from_chars(digits.data(), digits.data() + digits.size(), milliseconds).ec !=
                std::errc() ||
            milliseconds < ShortestPulse.count() || milliseconds > LongestPulse.count()) {
            std::string why = "a pulse of \"";
            why += SafeUtf8(digits);
            why += "\" on ";
            why += SafeUtf8(topic);
            why += " is not ";
            why += std::to_string(ShortestPulse.count());
            why += " to ";
            why += std::to_string(LongestPulse.count());
            why += " milliseconds";
            return Ignored(why);
        }
        command.kind = MqttCommand::Kind::Pulse;
        command.pulse = std::chrono::milliseconds(milliseconds);
    } else {
        return Ignored("unknown command \"" + SafeUtf8(payload) + "\" on " + SafeUtf8(topic) +
                       " (ON, OFF, TOGGLE or PULSE <milliseconds>)");
    }
    return command;
}

MqttIgnored MqttCommandTooLong(std::string_view topic, std::size_t bytes) {
    return Ignored("a command of " + std::to_string(bytes) + " bytes on " + SafeUtf8(topic) +
                   " is longer than " + std::to_string(MqttPayloadLimit));
}

} // namespace tolvik
