// SPDX-License-Identifier: MIT
#include "settings/ini/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <span>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tolvik {

namespace {

namespace fs = std::filesystem;

constexpr mode_t NewFileMode = 0644;
constexpr int MaxLinkHops = 40;
// mkostemp replaces the six X of the pattern with letters and digits.
constexpr std::string_view TemporarySuffix = "XXXXXX";

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Reports the close itself: on some file systems a failed write shows only here.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

[[noreturn]] void ThrowSystemError(int error, const fs::path& file) {
    throw std::system_error(error, std::generic_category(), file.string());
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Follows the chain of links to the file that really holds the content; that file may not
// exist yet.
std::optional<fs::path> ResolveLinks(fs::path file) {
    for (int hops = 0; hops < MaxLinkHops; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(file, error)))
            return file;
        const fs::path target = fs::read_symlink(file, error);
        if (error)
            return std::nullopt;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return std::nullopt;
}

// ".NAME." for the file NAME: its temporaries' names before the mkostemp suffix.
std::string TemporaryPrefix(const fs::path& file) {
    std::string prefix = ".";
    prefix.append(file.filename().string());
    prefix.append(".");
    return prefix;
}

// ".NAME.XXXXXX" beside the file, for mkostemp. Appended piece by piece: GCC 12 warns falsely
// (-Wrestrict) about the inlined copies of a chain of operator+ on strings.
std::string TemporaryPattern(const fs::path& file) {
    std::string pattern = file.parent_path().string();
    pattern.append("/");
    pattern.append(TemporaryPrefix(file));
    pattern.append(TemporarySuffix);
    return pattern;
}

bool IsTemporaryName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + TemporarySuffix.size() || !name.starts_with(prefix))
        return false;
    for (const char c : name.substr(prefix.size()))
        if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

// A free temporary name beside the target, as mkostemp would make it.
std::string RandomTemporaryName(const fs::path& target) {
    static constexpr std::string_view Letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random{std::random_device{}()};
    std::string name = TemporaryPattern(target);
    for (char& c : std::span(name).last(TemporarySuffix.size()))
        c = Letters[std::uniform_int_distribution<std::size_t>(0, Letters.size() - 1)(random)];
    return name;
}

// An unnamed file in the target's folder, locked, then linked in under a temporary name: it
// never has a name without its lock. -1 where the file system has no unnamed files.
int CreateUnnamedTemporary(const fs::path& target, std::string& name) {
    const int fd =
        ::open(target.parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, NewFileMode);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX) == 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            name = RandomTemporaryName(target);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return fd;
            if (errno != EEXIST)
                break;
        }
    }
    ::close(fd);
    return -1;
}

// A new temporary beside the target, locked so that RemoveLeftoverTemporaries leaves it alone
// while the write lasts; -1 when the folder has no room for it.
int CreateLockedTemporary(const fs::path& target, std::string& name) {
    if (const int fd = CreateUnnamedTemporary(target, name); fd >= 0)
        return fd;
    // Named from the start: a removal may come between the creation and the lock.
    for (int attempt = 1;; ++attempt) {
        name = TemporaryPattern(target);
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        // A removal that came between the creation and the lock took the name: make another.
        struct stat opened {};
        struct stat named {};
        if (::flock(fd, LOCK_EX) != 0 || attempt == 3 ||
            (::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 &&
             SameFile(opened, named)))
            return fd;
        ::close(fd);
    }
}

void SyncFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

// For a folder that refuses new files: not safe against a crash, but still a write, and only
// ever into the regular file that was checked, even if something else took its place since.
bool WriteInPlace(const fs::path& file, const struct stat& checked, std::string_view bytes) {
    FileDescriptor fd(
        ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || !SameFile(opened, checked))
        return false;
    const bool written =
        ::ftruncate(fd.get(), 0) == 0 && WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    return fd.Close() && written;
}

// Whether the folder's entry is a regular file of the running user, as lstat sees it.
bool IsOwnRegularFile(int folder, const char* name, struct stat& st) {
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid();
}

std::vector<std::string> TemporaryNamesIn(int folder, std::string_view prefix) {
    std::vector<std::string> names;
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(listing))
        if (IsTemporaryName(entry->d_name, prefix))
            names.emplace_back(entry->d_name);
    ::closedir(listing);
    return names;
}

} // namespace

namespace {

std::optional<std::string> ReadBytes(const fs::path& file, bool followLinks) {
    // Opening a device could act on it, and opening a FIFO waits for a writer: look first.
    struct stat st {};
    if ((followLinks ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st)) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        ThrowSystemError(errno, file);
    }
    if (S_ISLNK(st.st_mode))
        ThrowSystemError(ELOOP, file);
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                               (followLinks ? 0 : O_NOFOLLOW)));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        ThrowSystemError(errno, file);
    }
    // What was opened may have replaced what was looked at.
    if (::fstat(fd.get(), &st) != 0)
        ThrowSystemError(errno, file);
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > MaxFileBytes)
        ThrowSystemError(EFBIG, file);

    // Read one byte more than allowed, to notice a file that grew meanwhile.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t size = 0;
    for (;;) {
        if (size == bytes.size()) {
            if (bytes.size() > MaxFileBytes)
                ThrowSystemError(EFBIG, file);
            bytes.resize(std::min(bytes.size() * 2, MaxFileBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowSystemError(errno, file);
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    bytes.resize(size);
    return bytes;
}

} // namespace

std::optional<std::string> ReadFileBytes(const fs::path& file) {
    return ReadBytes(file, true);
}

std::optional<std::string> ReadFileBytesUnfollowed(const fs::path& file) {
    return ReadBytes(file, false);
}

bool ReplaceFileBytes(const fs::path& file, std::string_view bytes) {
    // What ReadFileBytes would refuse to read back is not written either.
    if (bytes.size() > MaxFileBytes)
        return false;
    const fs::path target = fs::absolute(file);

    struct stat old {};
    const bool exists = ::lstat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return false;
    // A link, device, FIFO, socket or folder is not ours to replace: as root, a link to
    // /dev/null would otherwise turn the system's /dev/null into a file.
    if (exists && !S_ISREG(old.st_mode))
        return false;
    // A file the user made read-only stays as it is, even though its folder would let us
    // replace it.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return false;

    const fs::path folder = target.parent_path();
    std::string temporary;
    FileDescriptor fd(CreateLockedTemporary(target, temporary));
    if (!fd.valid())
        return exists && WriteInPlace(target, old, bytes);
    // Keeps the lock over the reported close, until the rename.
    FileDescriptor holder(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));

    if (exists)
        (void)!::fchown(fd.get(), old.st_uid, old.st_gid); // only root can hand it back
    const mode_t mode = exists ? (old.st_mode & 07777) : NewFileMode;
    bool ok = holder.valid() && WriteAll(fd.get(), bytes) && ::fchmod(fd.get(), mode) == 0 &&
              ::fsync(fd.get()) == 0;
    ok = fd.Close() && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

void RemoveLeftoverTemporaries(const fs::path& file) {
    std::error_code error;
    const fs::path absolute = fs::absolute(file, error);
    const std::optional<fs::path> target = error ? std::nullopt : ResolveLinks(absolute);
    if (!target)
        return;
    FileDescriptor folder(
        ::open(target->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return;

    for (const std::string& name : TemporaryNamesIn(folder.get(), TemporaryPrefix(*target))) {
        struct stat listed {};
        if (!IsOwnRegularFile(folder.get(), name.c_str(), listed))
            continue;
        FileDescriptor fd(::openat(folder.get(), name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || !SameFile(opened, listed))
            continue;
        // A write in progress holds its temporary locked.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat now {};
        if (IsOwnRegularFile(folder.get(), name.c_str(), now) && SameFile(now, listed))
            ::unlinkat(folder.get(), name.c_str(), 0);
    }
}

} // namespace tolvik
