#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tolvik::testing {

// A pseudo-terminal pair standing in for the board: the link opens the slave's path, the test
// reads what arrives at the master. The test keeps the slave open too, to read its settings.
class PtyBoard {
public:
    PtyBoard();
    ~PtyBoard();
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int SlaveFd() const { return slave_; }

    // The next `count` bytes that reach the master, or fewer if they do not come in time.
    std::string Read(std::size_t count,
                     std::chrono::milliseconds patience = std::chrono::seconds(10));
    // The board is unplugged: the master goes away.
    void Unplug();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

} // namespace tolvik::testing
