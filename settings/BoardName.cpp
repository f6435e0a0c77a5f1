// SPDX-License-Identifier: MIT
#include "settings/BoardName.h"

#include <algorithm>

namespace tolvik {

namespace {

// Tests a proposed board name rule by rule and answers the first one broken, so the order of the
// tests decides which message a name gets.
bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

} // namespace

std::optional<std::string> BoardNameProblem(std::string_view name) {
    const std::string rule = "a board's name is a plain word of letters, digits, '-' and '_'";
    if (name.empty())
        return "the board's name is empty: " + rule;
    if (name.size() > BoardNameLimit) {
        std::string why = "the board's name is longer than ";
        why += std::to_string(BoardNameLimit);
        why += " characters";
        return why;
    }
    if (!std::all_of(name.begin(), name.end(), IsNameCharacter))
        return rule + " (no '/', '.', space or other sign)";
    // front() needs a character, which the empty test above ensures. "-a" passes the character
    // test and is stopped here.
    if (name.front() == '-')
        return "a board's name does not start with '-'";
    return std::nullopt;
}

} // namespace tolvik
