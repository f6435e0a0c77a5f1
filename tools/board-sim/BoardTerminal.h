// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// The board's end of the line: a raw pseudo-terminal whose slave the panel opens.
// We keep a descriptor on the slave ourselves, so that while no panel has it open
// the master simply has nothing to read instead of failing with EIO.
class BoardTerminal {
public:
    BoardTerminal();
    ~BoardTerminal();
    BoardTerminal(const BoardTerminal&) = delete;
    BoardTerminal& operator=(const BoardTerminal&) = delete;

    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

} // namespace tolvik
