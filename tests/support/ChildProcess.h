#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvik::testing {

struct ChildOptions {
    std::vector<std::string> command; // program path first
    // NAME=value entries added to (or replacing those of) our own environment.
    std::vector<std::string> environment;
    // Where stdout and stderr go; /dev/null when empty.
    std::filesystem::path output;
    // A descriptor the child keeps open under the same number, or -1.
    int inheritedDescriptor = -1;
};

// A child process that never outlives its owner: the destructor kills what is still running.
class ChildProcess {
public:
    explicit ChildProcess(const ChildOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // The exit status once it ends by itself within the deadline; -1 after a signal.
    std::optional<int> WaitForExit(std::chrono::milliseconds deadline);
    // SIGTERM, then SIGKILL if it is still there after the deadline.
    void Stop(std::chrono::milliseconds deadline = std::chrono::seconds(5));

private:
    void Reap(int status);

    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
};

struct CommandResult {
    int status = -1;    // the exit status; -1 after a signal or past the deadline
    std::string output; // stdout
    std::string errors; // stderr
};

// Runs a short command to its end and returns what it printed; killed past the deadline.
CommandResult RunCommand(const std::vector<std::string>& command,
                         const std::vector<std::string>& environment,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10));

} // namespace tolvik::testing
