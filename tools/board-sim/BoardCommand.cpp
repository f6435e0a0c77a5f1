// SPDX-License-Identifier: MIT
#include "tools/board-sim/BoardCommand.h"

namespace tolvik {

// Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about the inlined copies
// of "literal" + std::string.
std::string CommandText(const BoardCommand& command) {
    std::string text = "R";
    text += std::to_string(command.relay);
    text += command.on ? "=1s" : "=0s";
    return text;
}

std::string CommandMeaning(const BoardCommand& command) {
    std::string text = "relay ";
    text += std::to_string(command.relay);
    text += command.on ? " on" : " off";
    return text;
}

} // namespace tolvik
