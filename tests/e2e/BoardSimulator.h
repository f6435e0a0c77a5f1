// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvik::testing {

// The real tolvik-board with --log, its output kept in a file we read back.
class BoardSimulator {
public:
    BoardSimulator(const std::filesystem::path& link, const std::filesystem::path& log);
    BoardSimulator(const BoardSimulator&) = delete;
    BoardSimulator& operator=(const BoardSimulator&) = delete;

    // True once it printed "ready PATH", i.e. the link exists.
    bool Ready() const;
    // What it received, one entry per logged event: "R3=1s" for a command, and the
    // first word of the report for anything malformed, so a broken stream never matches.
    std::vector<std::string> Received() const;
    // The relay states it shows now, relay n as bit n-1.
    std::optional<int> States() const;
    std::string Log() const;
    // Its process, for a signal of the test's own (SIGSTOP: the board stops reading).
    pid_t Pid() const { return process_.Pid(); }
    // Ctrl+C as a user would give it: the link goes away and the pseudo-terminal closes.
    void Unplug();

private:
    std::filesystem::path link_;
    std::filesystem::path log_;
    ChildProcess process_;
};

} // namespace tolvik::testing
