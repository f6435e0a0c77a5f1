// SPDX-License-Identifier: MIT
#include "app/process/PanelLock.h"

#include "app/process/PanelLockFolder.h"
#include "link/SystemFile.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvik {

namespace {

constexpr const char* WindowWord = "window";
constexpr const char* ServiceWord = "service";

// Letters, digits and ".-_" as they are, every other byte as %XX, so any file name makes one
// plain name.
std::string Escaped(const std::string& name) {
    std::string out;
    for (const unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
            continue;
        }
        std::array<char, 4> hex{};
        std::snprintf(hex.data(), hex.size(), "%%%02X", c);
        out += hex.data();
    }
    return out;
}

// Without a string stream: the first one sets up the C++ locale, a tenth of a millisecond at every
// start for two numbers.
std::string Hex(unsigned long long number) {
    std::array<char, 2 * sizeof number> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number, 16);
    return {digits.data(), written.ptr};
}

// The settings file is replaced whole on every write, so its own inode changes: its folder's
// device and inode and its name stay. The folder is made when missing, as the panel's first
// write would make it, so that the name does not change under a running panel.
std::optional<std::string> LockName(const std::filesystem::path& settingsFile,
                                    bool makeFolder = true) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::weakly_canonical(settingsFile, error);
    if (error || !file.has_filename())
        return std::nullopt;
    if (makeFolder)
        std::filesystem::create_directories(file.parent_path(), error);
    struct stat folder {};
    if (::stat(file.parent_path().c_str(), &folder) != 0)
        return std::nullopt;
    std::string name = "tolvik-";
    name += Hex(folder.st_dev);
    name += '-';
    name += Hex(folder.st_ino);
    name += '-';
    name += Escaped(file.filename().string());
    name += ".lock";
    return name;
}

std::optional<PanelLock::Holder> ReadHolder(int fd) {
    std::array<char, 64> text{};
    const ssize_t length = ::pread(fd, text.data(), text.size() - 1, 0);
    PanelLock::Holder holder;
    if (length <= 0)
        return holder;
    const std::vector<std::string_view> words =
        WordsOf(std::string_view(text.data(), static_cast<std::size_t>(length)));
    const std::optional<long> pid = words.size() >= 2 ? NumberOf<long>(words[0]) : std::nullopt;
    const std::string_view mode = words.size() >= 2 ? words[1] : std::string_view();
    if (!pid || *pid <= 0 || (mode != WindowWord && mode != ServiceWord))
        return holder;
    holder.pid = static_cast<pid_t>(*pid);
    holder.mode = mode == ServiceWord ? PanelLock::Mode::Service : PanelLock::Mode::Window;
    return holder;
}

bool Lock(int fd) {
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

PanelLock::PanelLock(const std::filesystem::path& settingsFile, Mode mode)
    : PanelLock(settingsFile, mode, PanelLockFolder()) {}

PanelLock::PanelLock(const std::filesystem::path& settingsFile, Mode mode, const LockFolder& folder)
    : PanelLock(settingsFile, mode, folder.path, folder.problem) {}

PanelLock::PanelLock(const std::filesystem::path& settingsFile, Mode mode,
                     const std::optional<std::filesystem::path>& lockFolder,
                     const std::string& noFolderProblem)
    : mode_(mode) {
    if (!lockFolder) {
        problem_ = noFolderProblem;
        return;
    }
    const std::optional<std::string> name = LockName(settingsFile);
    if (!name) {
        problem_ = "its name cannot be made, since the folder of " + settingsFile.string() +
                   " cannot be looked at; check that it exists and that you may enter it";
        return;
    }
    file_ = *lockFolder / *name;
    OpenAnew();
}

void PanelLock::OpenAnew() {
    // A holder that ends removes the file; a start that opened it just before finds its lock
    // on a file no longer there, and opens the new one. Each round means another panel ended.
    for (int round = 0; round < 10 && outcome_ == Outcome::Unavailable && !file_.empty(); ++round)
        Open();
    if (outcome_ == Outcome::Unavailable && !file_.empty())
        Drop(true, "the lock file " + file_.string() +
                       " was replaced ten times while this start tried to take it; start again");
}

void PanelLock::Open() {
    // Close-on-exec: no program we might start may keep the panel's lock alive. No link is
    // followed, and only a plain file of our own counts.
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd_ < 0) {
        const std::string why = std::strerror(errno);
        return Drop(true, "the lock file " + file_.string() + " cannot be opened: " + why +
                              "; remove it if it is not a plain file");
    }
    struct stat node {};
    if (::fstat(fd_, &node) != 0 || !S_ISREG(node.st_mode) || node.st_uid != ::geteuid())
        return Drop(true, "the lock file " + file_.string() +
                              " is not a plain file of your own; remove it");
    if (Lock(fd_)) {
        if (!StillNamed())
            return Drop(false); // removed by the holder that just ended: open it again
        outcome_ = Outcome::Taken;
        Record();
        return;
    }
    if (errno == EWOULDBLOCK) {
        // Kept open, to read the holder and to take the lock when it comes free.
        outcome_ = Outcome::HeldElsewhere;
        return;
    }
    const std::string why = std::strerror(errno);
    Drop(true, "the lock file " + file_.string() + " cannot be locked: " + why +
                   "; set XDG_RUNTIME_DIR to a local folder of your own with mode 0700");
}

void PanelLock::Drop(bool forGood, const std::string& problem) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    outcome_ = Outcome::Unavailable;
    if (forGood) {
        problem_ = problem;
        file_.clear();
    }
}

bool PanelLock::StillNamed() const {
    struct stat named {};
    struct stat held {};
    return ::stat(file_.c_str(), &named) == 0 && ::fstat(fd_, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

PanelLock::~PanelLock() {
    if (fd_ < 0)
        return;
    // Removed while still held, so no later start can take a lock on it after we let go.
    if (outcome_ == Outcome::Taken)
        ::unlink(file_.c_str());
    ::close(fd_); // closing the last descriptor drops the lock
}

void PanelLock::Record() {
    const std::string line = std::to_string(::getpid()) + ' ' +
                             (mode_ == Mode::Service ? ServiceWord : WindowWord) + '\n';
    // Only a holder writes, so no reader sees two holders' words mixed.
    if (::ftruncate(fd_, 0) == 0)
        (void)!::pwrite(fd_, line.data(), line.size(), 0);
}

std::optional<PanelLock::Holder> PanelLock::HeldBy() const {
    if (outcome_ != Outcome::HeldElsewhere)
        return std::nullopt;
    return ReadHolder(fd_);
}

std::optional<PanelLock::Holder> PanelLock::HolderOf(const std::filesystem::path& settingsFile) {
    const std::optional<std::filesystem::path> folder = PanelLockFolder(false).path;
    const std::optional<std::string> name = LockName(settingsFile, false);
    if (!folder || !name)
        return std::nullopt;
    const int fd =
        ::open((*folder / *name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat node {};
    std::optional<Holder> holder;
    // Only a plain file of our own that someone holds locked speaks for a panel.
    if (::fstat(fd, &node) == 0 && S_ISREG(node.st_mode) && node.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        holder = ReadHolder(fd);
    ::close(fd);
    return holder;
}

bool PanelLock::TryTake() {
    if (outcome_ == Outcome::Taken)
        return true;
    if (outcome_ != Outcome::HeldElsewhere || !Lock(fd_))
        return false;
    if (StillNamed()) {
        outcome_ = Outcome::Taken;
        Record();
        return true;
    }
    // The holder ended and removed the file: the lock is the new file's now.
    Drop(false);
    OpenAnew();
    return outcome_ == Outcome::Taken;
}

} // namespace tolvik
