// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tolvik {

// The board's end of the line: a raw pseudo-terminal whose slave the panel opens.
// We keep a descriptor on the slave ourselves, so that while no panel has it open
// the master simply has nothing to read instead of failing with EIO. That descriptor also
// keeps the terminal's exclusive mode (TIOCEXCL) alive after a panel that set it is killed, which
// no real adapter does once it is unplugged: we watch for the panel's end and lift it.
class BoardTerminal {
public:
    BoardTerminal();
    ~BoardTerminal();
    BoardTerminal(const BoardTerminal&) = delete;
    BoardTerminal& operator=(const BoardTerminal&) = delete;

    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }
    // Readable when a program closed the slave.
    int Closings() const { return closings_; }
    // After a closing: lifts an exclusive mode that nobody holds the port for any longer (its
    // lock, flock, is free), so the next panel opens the port as it would a replugged adapter.
    void ReleaseLeftExclusive() const;

private:
    int master_ = -1;
    int slave_ = -1;
    int closings_ = -1;
    std::string slavePath_;
};

} // namespace tolvik
