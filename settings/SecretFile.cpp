// SPDX-License-Identifier: MIT
#include "settings/SecretFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvik {

namespace {

// Reads a password from the first line of a file, and refuses with a reason unless the file is a
// regular one, owned by the effective user and closed to group and others. The descriptor is held
// by a small owner object, so every early return closes it. Each outcome fills either the secret
// or the problem, never both.
class OpenFile {
public:
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    ~OpenFile() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    // A copy would close the same descriptor a second time, by when the number might belong to
    // another file.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Get() const { return descriptor_; }

private:
    int descriptor_;
};

SecretRead Refused(const std::filesystem::path& file, const std::string& why) {
    return {.secret = {}, .problem = "password file " + file.string() + " " + why};
}

} // namespace

SecretRead ReadSecretFile(const std::filesystem::path& file) {
    // O_NOFOLLOW: a link could lead anywhere; O_NONBLOCK: a pipe or a device must not hang us.
    const OpenFile opened(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (opened.Get() < 0) {
        // Saved at once, because building the message makes calls that may change errno.
        const int error = errno;
        if (error == ELOOP)
            return Refused(file, "is a symbolic link; name the file itself");
        return Refused(file, std::string("cannot be read: ") + std::strerror(error));
    }
    struct stat status {};
    // Asks about the open descriptor, not the path, so the checks hold for the very file that is
    // read below even if the path is replaced meanwhile.
    if (::fstat(opened.Get(), &status) != 0)
        return Refused(file, std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return Refused(file, "is not a regular file");
    if (status.st_uid != ::geteuid())
        return Refused(file, "belongs to another user; it must be your own");
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return Refused(file, "may be read or written by others; make it yours alone (chmod 600)");
    if (static_cast<std::size_t>(status.st_size) > SecretFileLimit)
        return Refused(file, "is too large for a password");

    // One byte more than the limit, so a file that grew after the size check shows up as length >
    // SecretFileLimit instead of being silently cut.
    std::string text(SecretFileLimit + 1, '\0');
    std::size_t length = 0;
    // read may return less than asked for, so it repeats until end of file or a full buffer.
    while (length < text.size()) {
        const ssize_t got = ::read(opened.Get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Refused(file, std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    if (length > SecretFileLimit)
        return Refused(file, "is too large for a password");
    text.resize(length);
    // Ends at either character, so a CRLF file leaves no '\r' in the password; without a line end
    // the whole text counts. Spaces are kept.
    text = text.substr(0, text.find_first_of("\r\n"));
    if (text.empty())
        return Refused(file, "holds no password on its first line");
    return {.secret = text, .problem = {}};
}

} // namespace tolvik
