// SPDX-License-Identifier: MIT
#include "settings/CaFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvik {

namespace {

// Checks that a CA file can be opened, is a regular file of bounded size and contains a PEM
// certificate marker. The descriptor is held by an owner that closes it on every return path, and
// type, size and content are all taken from that one descriptor, so a path that is switched
// meanwhile does not mix two files. Each refusal is worded by the same helper, and an empty answer
// means no check objected.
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

std::string Refused(const std::filesystem::path& file, const std::string& why) {
    return "CA file " + file.string() + " " + why +
           "; set CaFile in [Mqtt] to the PEM file of the CA that signed the broker's certificate";
}

} // namespace

std::string CaFileProblem(const std::filesystem::path& file) {
    // Links are followed: the system's certificates are links. O_NONBLOCK: a pipe must not
    // hang the open, and its read is refused below.
    const OpenFile opened(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (opened.Get() < 0)
        return Refused(file, std::string("cannot be read: ") + std::strerror(errno));
    struct stat status {};
    if (::fstat(opened.Get(), &status) != 0)
        return Refused(file, std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return Refused(file, "is not a regular file");
    // Turns away a huge file before the buffer is allocated or anything is read.
    if (static_cast<std::size_t>(status.st_size) > CaFileLimit)
        return Refused(file, "is too large for certificates");

    // One byte more than the limit, so a file that grew after fstat shows up as too long instead
    // of being cut off unnoticed.
    std::string text(CaFileLimit + 1, '\0');
    std::size_t length = 0;
    // read may deliver less than asked for, so it repeats until end of file or a full buffer; an
    // interrupted call is simply tried again.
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
    if (length > CaFileLimit)
        return Refused(file, "is too large for certificates");
    text.resize(length);
    // Looks for the marker only; the certificate itself is not parsed.
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return Refused(file, "holds no PEM certificate (-----BEGIN CERTIFICATE-----)");
    return {};
}

} // namespace tolvik
