// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/CommandResult.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvik::testing {

// A program run as a child process that never outlives its owner: the destructor kills what
// is still running, and the child is killed as well should the thread that started it end
// first (a test killed at its time-out). The constructor returns once the child runs the
// program, so by then it holds nothing of ours but what it was given. Every wait has a
// deadline, so a hang fails the test instead of blocking it.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> command{}; // program path first
        // NAME=value entries added to (or replacing those of) our own environment.
        std::vector<std::string> environment{};
        // Where stdout and stderr go unless captured; /dev/null when empty.
        std::filesystem::path output{};
        // On a pipe of ours, read with NextLine and RestOfStdout.
        bool captureStdout = false;
        // On a pipe of ours, read with Stderr.
        bool captureStderr = false;
        // A device the child holds open for reading and writing, as a terminal program
        // would; none when empty.
        std::string holdOpen{};
    };

    static constexpr std::chrono::seconds Patience{20};

    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // The exit status once it ends by itself within the deadline; -1 after a signal.
    std::optional<int> WaitForExit(std::chrono::milliseconds deadline);
    // SIGTERM, then SIGKILL if it is still there after the deadline.
    void Stop(std::chrono::milliseconds deadline = std::chrono::seconds(5));
    void Signal(int signal) const;
    // SIGKILL; gives how it ended as waitpid reports it, which may be before the signal.
    int Kill();

    // The next line of the captured stdout without its line end; nothing at the end of the
    // output or past the deadline.
    std::optional<std::string> NextLine(std::chrono::milliseconds deadline = Patience);
    // Reads the captured streams until the child closes them; false past the deadline.
    bool ReadToEnd(std::chrono::milliseconds deadline = Patience);
    // What is left of the captured stdout once the child closed it or the deadline passed.
    std::string RestOfStdout(std::chrono::milliseconds deadline = Patience);
    // The captured stderr, once the child closed it or the deadline passed.
    std::string Stderr(std::chrono::milliseconds deadline = Patience);

private:
    void Start(const Options& options);
    void AwaitProgram(const std::string& ourName) const;
    template <typename Enough>
    void Pump(std::chrono::steady_clock::time_point end, const Enough& enough);
    void Reap(int status);

    pid_t pid_ = -1;
    std::optional<int> waitStatus_;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string out_;
    std::string err_;
};

// Runs a short command to its end and gives what it printed; killed past the deadline.
CommandResult RunCommand(const std::vector<std::string>& command,
                         const std::vector<std::string>& environment,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10));

} // namespace tolvik::testing
