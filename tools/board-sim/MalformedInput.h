// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// Why a run of bytes is not a command: the first byte that did not fit.
enum class Fault {
    NotACommand,   // bytes before any "R"
    BadRelay,      // the relay digit is not 1 to 8
    MissingEquals, // no "=" after the relay digit
    BadValue,      // the value is not 0 or 1
    MissingS,      // no "s" after the value
    CutShort,      // the line went quiet in the middle of a command
};

// The bytes skipped from the start of a broken command (or of stray bytes) up to
// the next "R", exactly as received.
struct MalformedInput {
    std::string bytes;
    Fault fault = Fault::NotACommand;

    bool operator==(const MalformedInput&) const = default;
};

std::string FaultText(Fault fault);
// One line for the operator: "R9=1s" malformed: relay number not 1 to 8
std::string MalformedReport(const MalformedInput& input);

} // namespace tolvik
