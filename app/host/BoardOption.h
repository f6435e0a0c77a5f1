// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace tolvik {

// `--board NAME` (or `--board=NAME`) taken out of a start's arguments: the window's
// (`tolvik --board bench2`) and the service's (`tolvik serve --board bench2`).
struct BoardOption {
    std::string board;             // empty when none was given
    std::vector<std::string> rest; // the other arguments, in their order
    std::string problem;           // a usage error in plain words; empty when none
};

// Reads argv[first] onwards. A name is checked (BoardNameProblem) and shown escaped when bad;
// --board given twice, or without a name, is a problem too.
BoardOption TakeBoardOption(int argc, char* argv[], int first);

} // namespace tolvik
