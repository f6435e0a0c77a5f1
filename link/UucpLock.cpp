// SPDX-License-Identifier: MIT
#include "link/UucpLock.h"

#include "link/ProcessInfo.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvik {

namespace {

// Start times are known to the second, and the clock that stamps files may run a little apart.
constexpr std::time_t StartTimeSlack = 2;

struct LockEntry {
    pid_t pid = 0;
    // When the file was written.
    std::time_t written = 0;
};

// The pid a lock file holds, in either form; nothing when it holds none.
std::optional<LockEntry> ReadLock(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::array<char, 32> bytes{};
    struct stat status {};
    const ssize_t count = ::fstat(fd, &status) == 0 ? ::read(fd, bytes.data(), bytes.size()) : -1;
    ::close(fd);
    if (count <= 0)
        return std::nullopt;
    const std::string_view text(bytes.data(), static_cast<std::size_t>(count));
    LockEntry entry{0, status.st_mtim.tv_sec};
    // ASCII: blanks, digits, then the end, a newline or a blank (some programs add their name).
    std::size_t at = text.find_first_not_of(' ');
    const std::size_t digitsEnd = text.find_first_not_of("0123456789", at);
    const bool ascii =
        at != std::string_view::npos && digitsEnd != at &&
        (digitsEnd == std::string_view::npos || text[digitsEnd] == '\n' || text[digitsEnd] == ' ');
    if (ascii) {
        long pid = 0;
        for (; at < std::min(digitsEnd, text.size()); ++at) {
            pid = pid * 10 + (text[at] - '0');
            if (pid > 0x7fffffff)
                return std::nullopt;
        }
        entry.pid = static_cast<pid_t>(pid);
    } else if (text.size() == sizeof(int)) {
        int pid = 0;
        std::memcpy(&pid, text.data(), sizeof pid);
        entry.pid = pid;
    }
    return entry.pid > 0 ? std::optional<LockEntry>(entry) : std::nullopt;
}

// A process other than ours that is alive and is the one that wrote the lock: a pid the system
// has handed to a new process since is stale all the same.
bool HeldByAnother(const std::optional<LockEntry>& lock) {
    if (!lock || lock->pid == ::getpid())
        return false;
    if (::kill(lock->pid, 0) != 0 && errno != EPERM)
        return false;
    const std::optional<std::time_t> started = ProcessStartTime(lock->pid);
    return !started || *started <= lock->written + StartTimeSlack;
}

// The HDB form: "      4242\n".
std::string LockText(pid_t pid) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%10d\n", static_cast<int>(pid));
    return text.data();
}

// Our lock file comes into being whole, under its name, or not at all: written unnamed first,
// then linked in. A folder that does not allow that gets an exclusive creation instead.
// Answers 0, EEXIST when a lock file is there, or why the folder refused.
[[nodiscard]] int Place(const std::filesystem::path& file, const std::string& text) {
    int fd = ::open(file.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    const bool unnamed = fd >= 0;
    if (!unnamed && errno != EOPNOTSUPP && errno != EISDIR)
        return errno;
    if (!unnamed && (fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) < 0)
        return errno;
    const bool written = ::fchmod(fd, 0644) == 0 &&
                         ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    if (written && unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, file.c_str(), AT_SYMLINK_FOLLOW) != 0)
            error = errno;
    }
    ::close(fd);
    if (error != 0 && !unnamed)
        ::unlink(file.c_str());
    return error;
}

} // namespace

UucpLock::UucpLock(std::vector<std::filesystem::path> folders, const std::string& devicePath) {
    const std::string name = FileName(devicePath);
    for (const auto& folder : folders)
        files_.push_back(folder / name);
}

UucpLock::~UucpLock() {
    Release();
}

std::string UucpLock::FileName(const std::string& devicePath) {
    std::error_code ignored;
    const std::filesystem::path real = std::filesystem::canonical(devicePath, ignored);
    const std::string path = real.empty() ? devicePath : real.string();
    std::string name = path.starts_with("/dev/") ? path.substr(5)
                                                 : std::filesystem::path(path).filename().string();
    for (char& c : name)
        if (c == '/')
            c = '_';
    return "LCK.." + name;
}

std::optional<pid_t> UucpLock::OtherHolder() const {
    for (const auto& file : files_)
        if (const std::optional<LockEntry> lock = ReadLock(file); HeldByAnother(lock))
            return lock->pid;
    return std::nullopt;
}

std::optional<pid_t> UucpLock::Take() {
    const std::string text = LockText(::getpid());
    for (const auto& file : files_) {
        int error = Place(file, text);
        if (error == EEXIST) {
            if (const std::optional<LockEntry> lock = ReadLock(file); HeldByAnother(lock))
                return lock->pid;
            // Stale (or a leftover of ours): replaced, as other serial programs do.
            ::unlink(file.c_str());
            error = Place(file, text);
        }
        if (error == 0) {
            taken_ = file;
            return std::nullopt;
        }
        if (error == EEXIST)
            if (const std::optional<LockEntry> lock = ReadLock(file); HeldByAnother(lock))
                return lock->pid;
    }
    return std::nullopt;
}

void UucpLock::Release() {
    if (!taken_)
        return;
    if (const std::optional<LockEntry> lock = ReadLock(*taken_); lock && lock->pid == ::getpid())
        ::unlink(taken_->c_str());
    taken_.reset();
}

} // namespace tolvik
