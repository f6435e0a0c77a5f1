// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// One well-formed relay command as the board receives it, e.g. R3=1s.
struct BoardCommand {
    int relay = 0;
    bool on = false;

    bool operator==(const BoardCommand&) const = default;
};

// The five bytes of the command: "R3=1s".
std::string CommandText(const BoardCommand& command);
// What the board does with it: "relay 3 on".
std::string CommandMeaning(const BoardCommand& command);

} // namespace tolvik
