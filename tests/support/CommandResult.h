// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik::testing {

// How a short command run to its end went, and what it printed.
struct CommandResult {
    int status = -1;    // the exit status; -1 after a signal or past the deadline
    std::string output; // stdout
    std::string errors; // stderr
};

} // namespace tolvik::testing
