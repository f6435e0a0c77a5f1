// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

namespace tolvik {

// One command that arrived on <topic>/relay/<n>/set, checked before anything is done.
struct MqttCommand {
    enum class Kind { On, Off, Toggle, Pulse };
    Kind kind = Kind::On;
    int relay = 0;
    std::chrono::milliseconds pulse{0}; // Pulse only
};

// Why a message was ignored, in words for the log line that says so; the topic and payload in
// them as SafeUtf8 shows them.
struct MqttIgnored {
    std::string why;
};

inline constexpr std::size_t MqttPayloadLimit = 64;

// The command of a message on `topic` under the base topic `base`: ON, OFF, TOGGLE or
// PULSE <milliseconds> for relays 1..8. A message the broker kept (retained) is a stale
// command and is never run; neither is anything longer than MqttPayloadLimit.
std::variant<MqttCommand, MqttIgnored> ParseMqttCommand(std::string_view base,
                                                        std::string_view topic,
                                                        std::string_view payload, bool retained);

// Why a message of `bytes` bytes on `topic`, over MqttPayloadLimit, was ignored.
MqttIgnored MqttCommandTooLong(std::string_view topic, std::size_t bytes);

} // namespace tolvik
