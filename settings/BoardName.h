// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvik {

// A board's name picks which board a panel or a command is for; the board's settings live in
// a folder of that name. It is a plain word, so that it is a folder name, a systemd unit's
// instance and part of an MQTT topic as it stands: ASCII letters, digits, '-' and '_', not
// starting with '-' (it would read as an option), at most BoardNameLimit characters.
inline constexpr std::size_t BoardNameLimit = 64;

// Why `name` is not a board's name, in plain words; nothing when it is one.
std::optional<std::string> BoardNameProblem(std::string_view name);

} // namespace tolvik
