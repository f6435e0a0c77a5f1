#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvik::testing {

// The simulator running as a child process, its stdout and stderr on pipes.
// Every wait has a generous deadline, so a hang fails the test instead of blocking it.
class BoardProcess {
public:
    static constexpr std::chrono::seconds Deadline{20};

    explicit BoardProcess(const std::vector<std::string>& arguments);
    ~BoardProcess();
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    // The next stdout line without its newline; nothing at end of output or deadline.
    std::optional<std::string> NextLine();
    void Signal(int signal) const;
    // Exit status once the process has ended by itself; -1 if it was killed.
    int Wait();
    // Whatever is left on stdout (after Wait), and all of stderr.
    std::string RestOfStdout();
    std::string Stderr();

private:
    std::string ReadToEnd(int fd);

    pid_t pid_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string buffered_;
};

} // namespace tolvik::testing
