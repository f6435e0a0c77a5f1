// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tolvik::testing {

// A pseudo-terminal standing in for a board: the program opens the slave by its path, the
// test reads what arrives at the master. Neither end reaches a child process the test starts
// (a bus, a client, another program), so only the test can unplug the board.
class PseudoTerminal {
public:
    struct Options {
        // The line keeps the settings the kernel gives a new terminal, so that a test sees
        // exactly what the program sets; otherwise it is raw from the start, and nothing the
        // program writes is echoed back or changed before the program sets the line up.
        bool kernelSettings = false;
        // The test holds the slave open as well, to read and change the line's settings
        // (SlaveFd) or to write as the board's peer; otherwise the program is its only user.
        bool keepSlaveOpen = false;
    };

    PseudoTerminal();
    explicit PseudoTerminal(const Options& options);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }
    // The test's own handle on the slave; -1 unless the options keep it open.
    int SlaveFd() const { return slave_; }

    // The next `count` bytes that reach the master, or fewer if they do not come in time;
    // whatever comes after them is left for the next read.
    std::string Read(std::size_t count,
                     std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
    // Everything that arrives until at least `count` bytes are in or the deadline passes:
    // more than `count` when more came with them.
    std::string ReadAtLeast(std::size_t count,
                            std::chrono::milliseconds deadline = std::chrono::seconds(5)) const;
    // Whatever is waiting now, without blocking beyond a short grace.
    std::string Drain(std::chrono::milliseconds grace = std::chrono::milliseconds(50)) const;

    // The board goes away: the master is closed and the program's handle sees a hang-up. Its
    // path stays absent while this object lives: the system does not hand its number to a
    // pseudo-terminal made later, by this test or by one running alongside (for a user other
    // than root, only when the program does not hold the terminal exclusively).
    void Unplug();

private:
    std::string Receive(std::size_t count, std::chrono::milliseconds deadline,
                        bool stopAtCount) const;

    int master_ = -1;
    int slave_ = -1;
    // Holds the terminal's number after an unplug (a slave handle keeps it taken).
    int numberHolder_ = -1;
    std::string slavePath_;
};

} // namespace tolvik::testing
