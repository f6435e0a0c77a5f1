// SPDX-License-Identifier: MIT
#include "settings/mqtt/SmallFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvik {

namespace {

// Reads a whole file into memory under a size limit, with the descriptor held by a guard that
// closes it on every return path. The file is opened first and then judged by the status of the
// open descriptor, so the checks and the read concern the same file even if its name is pointed
// elsewhere meanwhile. A refusal comes back as words in the result, with flags for the two cases
// that callers word themselves.
class OpenFile {
public:
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    ~OpenFile() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    // A copy would close the same descriptor a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Get() const { return descriptor_; }

private:
    int descriptor_;
};

SmallFileRead Problem(std::string why) {
    return {.text = {}, .problem = std::move(why)};
}

std::string CannotBeRead(int error) {
    return std::string("cannot be read: ") + std::strerror(error);
}

} // namespace

SmallFileRead ReadSmallFile(const std::filesystem::path& file, const SmallFileRules& rules) {
    // O_NONBLOCK: a pipe or a device must not hang the open; its read is refused below.
    const int flags =
        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (rules.followLinks ? 0 : O_NOFOLLOW);
    const OpenFile opened(::open(file.c_str(), flags));
    if (opened.Get() < 0) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        SmallFileRead refused = Problem(CannotBeRead(error));
        // With O_NOFOLLOW, open reports a link at the end of the path as ELOOP. When links are
        // followed, the same error means a loop and is left as a plain problem.
        refused.isLink = !rules.followLinks && error == ELOOP;
        return refused;
    }
    struct stat status {};
    if (::fstat(opened.Get(), &status) != 0)
        return Problem(CannotBeRead(errno));
    if (!S_ISREG(status.st_mode))
        return Problem("is not a regular file");
    // Runs before any content is read, so a refused file's text does not enter memory.
    if (rules.check)
        if (std::string why = rules.check(status); !why.empty())
            return Problem(std::move(why));
    SmallFileRead tooLarge = Problem("is too large");
    tooLarge.tooLarge = true;
    if (static_cast<std::size_t>(status.st_size) > rules.limit)
        return tooLarge;

    // One byte over the limit makes growth visible: with a limit of 4096, a length of 4096 passes
    // and 4097 is too large.
    std::string text(rules.limit + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        const ssize_t got = ::read(opened.Get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Problem(CannotBeRead(errno));
        // Only 0 marks the end; a read may bring fewer bytes than asked for, and the loop goes on.
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    if (length > rules.limit) // it grew since fstat
        return tooLarge;
    text.resize(length);
    return {.text = std::move(text), .problem = {}};
}

} // namespace tolvik
