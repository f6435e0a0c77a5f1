#include "tests/support/ChildProcess.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tolvik::testing {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& override : overrides)
            replaced = replaced || override.substr(0, override.find('=')) == name;
        if (!replaced)
            merged.push_back(text);
    }
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Everything the child needs is prepared before fork, so the child only calls
// async-signal-safe functions.
pid_t Spawn(const ChildOptions& options, int stdoutDescriptor, int stderrDescriptor = -1) {
    std::vector<std::string> arguments = options.command;
    std::vector<std::string> environment = MergedEnvironment(options.environment);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    const std::string output = options.output.empty() ? "/dev/null" : options.output.string();
    const int outputDescriptor =
        stdoutDescriptor >= 0
            ? -1
            : open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (stdoutDescriptor < 0 && outputDescriptor == -1)
        throw std::runtime_error("cannot open " + output + ": " + std::strerror(errno));
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == -1)
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        // Should the test process be killed (a time-out), take the child along.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int nullInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(nullInput, STDIN_FILENO);
        if (stdoutDescriptor >= 0) {
            dup2(stdoutDescriptor, STDOUT_FILENO);
            if (stderrDescriptor >= 0)
                dup2(stderrDescriptor, STDERR_FILENO);
        } else {
            dup2(outputDescriptor, STDOUT_FILENO);
            dup2(outputDescriptor, STDERR_FILENO);
        }
        if (options.inheritedDescriptor >= 0)
            fcntl(options.inheritedDescriptor, F_SETFD, 0);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (outputDescriptor >= 0)
        close(outputDescriptor);
    return pid;
}

} // namespace

ChildProcess::ChildProcess(const ChildOptions& options) : pid_(Spawn(options, -1)) {}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exitStatus_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

void ChildProcess::Reap(int status) {
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::Running() {
    if (exitStatus_)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_)
        Reap(status);
    return !exitStatus_;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (Running() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return exitStatus_;
}

void ChildProcess::Stop(std::chrono::milliseconds deadline) {
    if (!Running())
        return;
    kill(pid_, SIGTERM);
    if (WaitForExit(deadline))
        return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    Reap(status);
}

CommandResult RunCommand(const std::vector<std::string>& command,
                         const std::vector<std::string>& environment,
                         std::chrono::milliseconds deadline) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) == -1)
        throw std::runtime_error("pipe failed");
    if (pipe2(err, O_CLOEXEC) == -1) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("pipe failed");
    }
    ChildOptions options{command, environment, {}, -1};
    pid_t pid = -1;
    try {
        pid = Spawn(options, out[1], err[1]);
    } catch (...) {
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        throw;
    }
    close(out[1]);
    close(err[1]);
    CommandResult result;
    const auto end = Clock::now() + deadline;
    pollfd watched[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.output, &result.errors};
    bool timedOut = false;
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || poll(watched, 2, static_cast<int>(left.count())) <= 0) {
            timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t count = read(watched[i].fd, chunk, sizeof chunk);
            if (count <= 0)
                watched[i].fd = -1; // poll skips negative descriptors
            else
                texts[i]->append(chunk, static_cast<std::size_t>(count));
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace tolvik::testing
