// SPDX-License-Identifier: MIT
#include "link/PosixTerminal.h"

#include "link/ArbitraryLineSpeed.h"
#include "link/DeviceNode.h"
#include "link/ProcessInfo.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tolvik {

namespace {

std::optional<speed_t> SpeedConstant(int bitsPerSecond) {
    switch (bitsPerSecond) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return std::nullopt;
    }
}

// Ten bits a byte on an 8N1 line; the slack covers an adapter's own buffers.
constexpr long long BitsPerByte = 10;
constexpr std::chrono::milliseconds DrainSlack{100};
constexpr std::chrono::milliseconds DrainPoll{10};

void MakeRaw8N1(termios& line) {
    line.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    line.c_oflag &= ~OPOST;
    line.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
}

// Refuses what is no terminal, or another device than the one checked, and claims the device:
// flock stops every other opener that uses it, TIOCEXCL also those that do not (except root,
// which it lets through).
int Claim(int fd, const struct stat& checked) {
    if (!isatty(fd))
        return errno != 0 ? errno : ENOTTY;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return errno;
    // The name was pointed elsewhere in between (a replug): the next attempt checks afresh.
    if (opened.st_rdev != checked.st_rdev)
        return EAGAIN;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? EBUSY : errno;
    if (ioctl(fd, TIOCEXCL) != 0)
        return errno;
    return 0;
}

} // namespace

PosixTerminal::PosixTerminal(PortChecks checks) : checks_(std::move(checks)) {}

PosixTerminal::~PosixTerminal() {
    Close();
}

int PosixTerminal::Open(const std::string& path) {
    Close();
    refusal_ = {};
    searched_ = false;
    // Everything is checked before the device is opened: opening a serial port can already
    // change its control lines under the program that holds it.
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0)
        return errno;
    const bool device = S_ISCHR(node.st_mode);
    // Opening the multiplexer would make a new terminal that nobody is on; a console or our
    // own terminal is someone's screen.
    if (device && (IsPtyMultiplexer(node) || IsConsoleOrOwnTerminal(node)))
        return ENOTTY;
    std::unique_ptr<UucpLock> lock;
    if (device) {
        lock = std::make_unique<UucpLock>(checks_.lockFolders, path);
        if (const std::optional<pid_t> holder = lock->OtherHolder())
            return HeldBy(*holder);
        if (const int error = CheckSerialDevice(path, node); error != 0)
            return error;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Refused(errno, node);
    int error = Claim(fd, node);
    if (error == 0 && lock)
        if (const std::optional<pid_t> holder = lock->Take())
            error = HeldBy(*holder);
    if (error != 0) {
        ::close(fd);
        return error == EBUSY ? Refused(error, node) : error;
    }
    fd_ = fd;
    lock_ = std::move(lock);
    return 0;
}

int PosixTerminal::CheckSerialDevice(const std::string& path, const struct stat& node) {
    if (!checks_.isSerialDevice(node))
        return 0;
    // A device we may not open costs no search of the system's processes.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
        return Refused(errno, node);
    searched_ = true;
    if (const std::optional<pid_t> holder = holders_.FindOther(node.st_rdev))
        return HeldBy(*holder);
    return 0;
}

int PosixTerminal::HeldBy(pid_t pid) {
    NoteHolder(pid);
    return EBUSY;
}

void PosixTerminal::NoteHolder(pid_t pid) {
    refusal_.holderPid = pid;
    refusal_.holderName = ProcessName(pid);
}

int PosixTerminal::Refused(int error, const struct stat& node) {
    if (error == EACCES)
        refusal_.deviceGroup = OwningGroupName(node);
    // Held by a program not searched for yet: name it if we can.
    if (error == EBUSY && refusal_.holderPid == 0 && !searched_ && checks_.isSerialDevice(node))
        if (const std::optional<pid_t> holder = holders_.FindOther(node.st_rdev))
            NoteHolder(*holder);
    return error;
}

int PosixTerminal::Configure(int bitsPerSecond) {
    termios line{};
    if (tcgetattr(fd_, &line) != 0)
        return errno;
    MakeRaw8N1(line);
    const std::optional<speed_t> constant = SpeedConstant(bitsPerSecond);
    if (constant && (cfsetispeed(&line, *constant) != 0 || cfsetospeed(&line, *constant) != 0))
        return errno;
    if (tcsetattr(fd_, TCSANOW, &line) != 0)
        return errno;
    return constant ? 0 : SetArbitraryLineSpeed(fd_, bitsPerSecond);
}

LineSpeedReading PosixTerminal::ReadLineSpeed() {
    return ReadArbitraryLineSpeed(fd_);
}

WriteResult PosixTerminal::Write(std::string_view bytes, std::chrono::milliseconds timeout) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + timeout;
    WriteResult result;
    while (result.written < bytes.size()) {
        // Nothing is handed over before the terminal reports room: it does so only while its
        // queue is far from full (or not at all while the line is stopped), so a command goes in
        // whole or not at all, where writing blindly into a full queue would leave a piece of it.
        const auto left = std::max(ceil<milliseconds>(deadline - steady_clock::now()), 0ms);
        pollfd room{fd_, POLLOUT, 0};
        const int ready = ::poll(&room, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            result.error = errno;
            return result;
        }
        if (ready == 0) {
            result.error = ETIMEDOUT;
            return result;
        }
        // A hang-up or an error shows as the write's own answer.
        const ssize_t n =
            ::write(fd_, bytes.data() + result.written, bytes.size() - result.written);
        if (n > 0) {
            result.written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            result.error = errno;
            return result;
        }
        // Woken by a hang-up yet refusing the bytes: waiting on would only spin.
        if ((room.revents & POLLOUT) == 0) {
            result.error = EIO;
            return result;
        }
    }
    return result;
}

int PosixTerminal::SetModemLine(ModemLine line, bool on) {
    const int bits = line == ModemLine::DTR ? TIOCM_DTR : TIOCM_RTS;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) != 0)
        return errno;
    return 0;
}

DrainResult PosixTerminal::Drain(int bitsPerSecond, std::chrono::milliseconds most) {
    using namespace std::chrono;
    // tcdrain would wait without limit on a stopped line, so the queue is watched instead.
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0)
        return {0, errno};
    const long long rate = std::max(bitsPerSecond, 1);
    const milliseconds lineTime{queued * BitsPerByte * 1000 / rate};
    const auto deadline = steady_clock::now() + std::min(most, lineTime + DrainSlack);
    while (queued > 0 && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(DrainPoll);
        if (ioctl(fd_, TIOCOUTQ, &queued) != 0)
            return {static_cast<std::size_t>(queued), errno};
    }
    return {static_cast<std::size_t>(std::max(queued, 0)), 0};
}

int PosixTerminal::Purge() {
    return tcflush(fd_, TCOFLUSH) != 0 ? errno : 0;
}

bool PosixTerminal::HungUp() {
    if (fd_ < 0)
        return false;
    pollfd state{fd_, 0, 0};
    if (::poll(&state, 1, 0) <= 0)
        return false;
    return (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void PosixTerminal::Close() {
    if (fd_ < 0)
        return;
    // Lift the exclusive mode, which would otherwise outlive us on a device kept open elsewhere.
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    lock_.reset();
}

} // namespace tolvik
