#include "settings/ini/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tolvik {

namespace {

namespace fs = std::filesystem;

constexpr mode_t NewFileMode = 0644;
constexpr int MaxLinkHops = 40;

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

// ".NAME.XXXXXX" beside the file, for mkostemp. Appended piece by piece: GCC 12 warns falsely
// (-Wrestrict) about the inlined copies of a chain of operator+ on strings.
std::string TemporaryPattern(const fs::path& file) {
    std::string pattern = file.parent_path().string();
    pattern.append("/.");
    pattern.append(file.filename().string());
    pattern.append(".XXXXXX");
    return pattern;
}

void SyncFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

// For a folder that refuses new files: not safe against a crash, but still a write.
bool WriteInPlace(const fs::path& file, std::string_view bytes) {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd.valid())
        return false;
    const bool written = WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    return fd.Close() && written;
}

} // namespace

std::optional<std::string> ReadFileBytes(const fs::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw std::system_error(errno, std::generic_category(), file.string());
    }
    std::string bytes;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), file.string());
        if (n == 0)
            return bytes;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

bool ReplaceFileBytes(const fs::path& file, std::string_view bytes) {
    const std::optional<fs::path> target = ResolveLinks(fs::absolute(file));
    if (!target)
        return false;

    struct stat old {};
    const bool exists = ::stat(target->c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return false;
    // A file the user made read-only stays as it is, even though its folder would let us
    // replace it.
    if (exists && ::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0)
        return false;

    const fs::path folder = target->parent_path();
    std::string temporary = TemporaryPattern(*target);
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid())
        return exists && WriteInPlace(*target, bytes);

    if (exists)
        (void)!::fchown(fd.get(), old.st_uid, old.st_gid); // only root can hand it back
    const mode_t mode = exists ? (old.st_mode & 07777) : NewFileMode;
    bool ok = WriteAll(fd.get(), bytes) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
    ok = fd.Close() && ok;
    ok = ok && ::rename(temporary.c_str(), target->c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

} // namespace tolvik
