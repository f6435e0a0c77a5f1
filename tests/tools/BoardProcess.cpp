/*
 * Runs a program with its stdout and stderr on pipes and lets a test read its lines, signal it and
 * collect its exit status. The constructor forks and keeps the read ends; NextLine takes lines
 * from stdout through a buffer, and RestOfStdout starts with what that buffer still holds. Wait
 * reaps the child and clears the pid, which tells the destructor that there is nothing left to
 * kill. Reading to the end of a pipe has no deadline, so those reads belong after Wait.
 */
#include "tests/tools/BoardProcess.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tolvik::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting forever.
int RemainingMilliseconds(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

BoardProcess::BoardProcess(const std::vector<std::string>& arguments) {
    int out[2];
    int err[2];
    // Close-on-exec drops the four pipe ends in the new program; the copies made by dup2 do not
    // inherit the flag and stay open.
    if (pipe2(out, O_CLOEXEC) == -1 || pipe2(err, O_CLOEXEC) == -1)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == -1)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(TOLVIK_BOARD_BINARY)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    // While the parent held a write end, its own reads would never see the end of output.
    close(out[1]);
    close(err[1]);
    stdout_ = out[0];
    stderr_ = err[0];
}

BoardProcess::~BoardProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(stdout_);
    close(stderr_);
}

std::optional<std::string> BoardProcess::NextLine() {
    const auto deadline = Clock::now() + Deadline;
    for (;;) {
        // One read may bring several lines, so the buffer is searched before waiting for more.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        pollfd watched{stdout_, POLLIN, 0};
        if (poll(&watched, 1, RemainingMilliseconds(deadline)) <= 0)
            return std::nullopt;
        char chunk[512];
        const ssize_t count = read(stdout_, chunk, sizeof chunk);
        if (count <= 0)
            return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(count));
    }
}

void BoardProcess::Signal(int signal) const {
    kill(pid_, signal);
}

int BoardProcess::Wait() {
    const auto deadline = Clock::now() + Deadline;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The number may be reused once reaped, so the destructor must not signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BoardProcess::RestOfStdout() {
    return std::exchange(buffered_, {}) + ReadToEnd(stdout_);
}

std::string BoardProcess::Stderr() {
    return ReadToEnd(stderr_);
}

std::string BoardProcess::ReadToEnd(int fd) {
    std::string text;
    char chunk[512];
    ssize_t count;
    while ((count = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(count));
    return text;
}

} // namespace tolvik::testing
