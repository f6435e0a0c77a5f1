// SPDX-License-Identifier: MIT
#pragma once

#include "tools/board-sim/CommandParser.h"

#include <array>
#include <string>

namespace tolvik {

// "1:off 2:ON 3:off ..." for relays 1 to 8.
std::string StatesLine(const std::array<bool, 9>& on);

// The eight relay states and everything printed on stdout. On a terminal the states
// stay on one line that is redrawn in place; otherwise each change is a line of its
// own. Every line is flushed at once, since scripts wait for them.
class BoardDisplay {
public:
    BoardDisplay(bool live, bool log);

    void Ready(const std::string& path);
    void Show(const ParsedInput& input);
    // Leaves the terminal's cursor on a fresh line.
    void Finish();

private:
    void PrintEvent(const std::string& line);
    void PrintStates();

    bool live_;
    bool log_;
    std::array<bool, 9> on_{};
};

} // namespace tolvik
