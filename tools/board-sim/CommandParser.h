// SPDX-License-Identifier: MIT
#pragma once

#include "tools/board-sim/BoardCommand.h"
#include "tools/board-sim/MalformedInput.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvik {

using ParsedInput = std::variant<BoardCommand, MalformedInput>;

// "R3=1s relay 3 on" for a command, the malformed report otherwise.
std::string Describe(const ParsedInput& input);

// Splits the byte stream from the panel into relay commands. Bytes may arrive in
// chunks of any size; the result never depends on where the chunks break.
// A byte that does not fit is never guessed at: the broken bytes are reported once
// the next "R" arrives (or at Flush), and parsing starts over at that "R".
class CommandParser {
public:
    std::vector<ParsedInput> Feed(std::string_view bytes);
    // Reports whatever is pending as if the stream ended here.
    std::optional<MalformedInput> Flush();

private:
    void Take(char byte, std::vector<ParsedInput>& out);
    void Reject(char byte, Fault fault, std::vector<ParsedInput>& out);

    std::string pending_;
    // Set while skipping the rest of a broken command up to the next "R".
    std::optional<Fault> fault_;
};

} // namespace tolvik
