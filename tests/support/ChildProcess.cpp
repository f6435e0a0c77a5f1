// SPDX-License-Identifier: MIT
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// Runs a program as a child of the test and gives access to its output and its end. Start prepares
// descriptors, arguments and environment, forks, and learns through a pipe whether exec worked.
// Afterwards Pump collects captured output in out_ and err_, from which the reading methods take
// their share. waitStatus_ is filled once the child has been collected; waiting, signalling and
// killing all go by it, and the destructor kills a child that is not yet collected.
extern char** environ;

namespace tolvik::testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The text comes from errno, so call this right after the call that failed.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A descriptor of ours, closed however the start ends.
class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    // The source is left with -1, so the descriptor is not closed twice.
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.Release()) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
        Reset();
        fd_ = other.Release();
        return *this;
    }
    ~OwnedDescriptor() { Reset(); }

    int Get() const { return fd_; }
    // Gives the descriptor away: the caller has to close it from now on.
    int Release() { return std::exchange(fd_, -1); }
    void Reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    OwnedDescriptor read;
    OwnedDescriptor write;
};

Pipe MakePipe() {
    int ends[2];
    // Close-on-exec keeps these ends out of the program. A stray write end there would keep the
    // reader from seeing the end of the stream.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        Fail("pipe");
    return {OwnedDescriptor(ends[0]), OwnedDescriptor(ends[1])};
}

OwnedDescriptor OpenOrThrow(const std::string& path, int flags) {
    // The mode counts only when the flags include O_CREAT.
    OwnedDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC, 0644));
    if (fd.Get() < 0)
        Fail("cannot open " + path);
    return fd;
}

// An override replaces the inherited entry of the same name, compared up to the '='. With A=1
// inherited and A=2 given, A=1 is dropped and A=2 is added at the end.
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

// The pointers lead into the given strings, which must stay alive and unchanged until exec. The
// null at the end is what execve stops at.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::string CommandName(const std::string& comm) {
    std::ifstream in(comm);
    std::string name;
    std::getline(in, name);
    return name;
}

// Appends what a ready stream brings; closes it at its end.
void ReadFrom(const pollfd& watched, int& fd, std::string& into) {
    if (fd < 0 || watched.revents == 0)
        return;
    char chunk[4096];
    // One read per round; what does not fit in the chunk stays in the pipe for the next poll.
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count > 0) {
        into.append(chunk, static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

ChildProcess::ChildProcess(const Options& options) {
    Start(options);
}

// Everything the child needs is prepared before fork, so that the child only calls
// async-signal-safe functions.
void ChildProcess::Start(const Options& options) {
    if (options.command.empty())
        throw std::invalid_argument("no program to run");
    std::vector<std::string> arguments = options.command;
    std::vector<std::string> environment = MergedEnvironment(options.environment);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    // The child finds its input at an end at once instead of reading the test's own.
    const OwnedDescriptor input = OpenOrThrow("/dev/null", O_RDONLY);
    // Needed only if a stream is not captured. Both streams may share it, and O_APPEND puts each
    // write at the end of the file.
    OwnedDescriptor output;
    if (!options.captureStdout || !options.captureStderr)
        output = OpenOrThrow(options.output.empty() ? "/dev/null" : options.output.string(),
                             O_WRONLY | O_CREAT | O_APPEND);
    Pipe out;
    if (options.captureStdout)
        out = MakePipe();
    Pipe err;
    if (options.captureStderr)
        err = MakePipe();
    // O_NOCTTY keeps a terminal from becoming the controlling one, and O_NONBLOCK keeps the open
    // from waiting on the device.
    OwnedDescriptor held;
    if (!options.holdOpen.empty())
        held = OpenOrThrow(options.holdOpen, O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Closed by the child's exec; a failed exec sends its errno instead.
    Pipe report = MakePipe();
    const int childOut = options.captureStdout ? out.write.Get() : output.Get();
    const int childErr = options.captureStderr ? err.write.Get() : output.Get();
    // Until exec the child runs under the name of the thread that forked it.
    const std::string ourName = CommandName("/proc/thread-self/comm");
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ < 0)
        Fail("fork");
    if (pid_ == 0) {
        // Should the test be killed (a time-out), take the child along.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no signal would come. A
        // changed parent id shows that.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(input.Get(), STDIN_FILENO);
        ::dup2(childOut, STDOUT_FILENO);
        ::dup2(childErr, STDERR_FILENO);
        // Clears close-on-exec, so the program inherits this descriptor.
        if (held.Get() >= 0)
            ::fcntl(held.Get(), F_SETFD, 0);
        ::execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        (void)!::write(report.write.Get(), &error, sizeof error);
        ::_exit(127);
    }

    // Our copy of the write end must go first, or the read below would never see the end of the
    // pipe after a successful exec.
    report.write.Reset();
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(report.read.Get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    // Zero bytes mean that exec closed the pipe; any bytes are the errno of a failed exec. The
    // child is collected here because a constructor that throws gets no destructor call.
    if (got > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        Reap(status);
        throw std::runtime_error("cannot run " + options.command.front() + ": " +
                                 std::strerror(error));
    }
    // Stays -1 for a stream that is not captured. Our write ends close when Start returns, so a
    // stream can end once the child's side is closed.
    stdout_ = out.read.Release();
    stderr_ = err.read.Release();
    AwaitProgram(ourName);
}

// Exec has happened; the new name follows a moment later, and a test may look for it (as the
// holder of a device).
void ChildProcess::AwaitProgram(const std::string& ourName) const {
    const std::string comm = "/proc/" + std::to_string(pid_) + "/comm";
    const auto end = Clock::now() + std::chrono::seconds(2);
    // A program with the same name as the forking thread just waits out the two seconds; that is
    // no failure.
    while (CommandName(comm) == ourName && Clock::now() < end)
        std::this_thread::sleep_for(milliseconds(1));
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !waitStatus_)
        Kill();
    for (const int fd : {stdout_, stderr_})
        if (fd >= 0)
            ::close(fd);
}

void ChildProcess::Reap(int status) {
    // From here on the process id is neither signalled nor waited for, as the system may give it
    // to another process.
    waitStatus_ = status;
}

bool ChildProcess::Running() {
    if (waitStatus_)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_)
        Reap(status);
    return !waitStatus_;
}

std::optional<int> ChildProcess::WaitForExit(milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    // Polls with pauses of 1, 2, 4, 8 and then 10 ms. A deadline of zero still checks once.
    for (auto pause = milliseconds(1); Running() && Clock::now() < end;
         pause = std::min(pause * 2, milliseconds(10)))
        std::this_thread::sleep_for(pause);
    if (!waitStatus_)
        return std::nullopt;
    // A child ended by a signal has no exit code and gives -1; a child still running gives nullopt
    // above.
    return WIFEXITED(*waitStatus_) ? WEXITSTATUS(*waitStatus_) : -1;
}

void ChildProcess::Stop(milliseconds deadline) {
    if (!Running())
        return;
    ::kill(pid_, SIGTERM);
    // SIGTERM gives the program the chance to end by itself; SIGKILL follows if the deadline
    // passes.
    if (!WaitForExit(deadline))
        Kill();
}

void ChildProcess::Signal(int signal) const {
    if (!waitStatus_)
        ::kill(pid_, signal);
}

int ChildProcess::Kill() {
    if (!waitStatus_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        Reap(status);
    }
    // This is the raw wait status, not an exit code: exit code 1 appears as 256 on Linux, an end
    // by SIGKILL as 9.
    return *waitStatus_;
}

// Reads both streams, whichever one is asked for, so that a child does not block on a full pipe
// that nobody empties. Ends when enough() holds, both streams are closed, poll fails or the time
// is up.
template <typename Enough> void ChildProcess::Pump(Clock::time_point end, const Enough& enough) {
    for (bool first = true; !enough() && (stdout_ >= 0 || stderr_ >= 0); first = false) {
        // Rounded up, so that a remaining 0.4 ms waits 1 ms instead of counting as none.
        const auto left =
            std::max(milliseconds(0), std::chrono::ceil<milliseconds>(end - Clock::now()));
        // With a deadline of zero the first round still polls, which takes in what is already
        // there.
        if (left.count() == 0 && !first)
            return;
        pollfd watched[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}}; // -1 is skipped
        const int ready = ::poll(watched, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        ReadFrom(watched[0], stdout_, out_);
        ReadFrom(watched[1], stderr_, err_);
    }
}

std::optional<std::string> ChildProcess::NextLine(milliseconds deadline) {
    Pump(Clock::now() + deadline,
         [this] { return stdout_ < 0 || out_.find('\n') != std::string::npos; });
    const auto end = out_.find('\n');
    // An unfinished line stays in out_ for a later call or for RestOfStdout.
    if (end == std::string::npos)
        return std::nullopt;
    std::string line = out_.substr(0, end);
    out_.erase(0, end + 1);
    return line;
}

bool ChildProcess::ReadToEnd(milliseconds deadline) {
    Pump(Clock::now() + deadline, [] { return false; });
    return stdout_ < 0 && stderr_ < 0;
}

std::string ChildProcess::RestOfStdout(milliseconds deadline) {
    Pump(Clock::now() + deadline, [this] { return stdout_ < 0; });
    return std::exchange(out_, {});
}

std::string ChildProcess::Stderr(milliseconds deadline) {
    Pump(Clock::now() + deadline, [this] { return stderr_ < 0; });
    return std::exchange(err_, {});
}

CommandResult RunCommand(const std::vector<std::string>& command,
                         const std::vector<std::string>& environment, milliseconds deadline) {
    ChildProcess child({.command = command,
                        .environment = environment,
                        .captureStdout = true,
                        .captureStderr = true});
    CommandResult result;
    // The deadline counts once for reading to the end and then afresh for the exit, since a
    // program can close its streams before it ends.
    if (child.ReadToEnd(deadline))
        result.status = child.WaitForExit(deadline).value_or(-1);
    else
        child.Kill();
    // The output was gathered in ReadToEnd, so no more waiting is needed; after a kill this hands
    // over what had come so far.
    result.output = child.RestOfStdout(milliseconds(0));
    result.errors = child.Stderr(milliseconds(0));
    return result;
}

} // namespace tolvik::testing
