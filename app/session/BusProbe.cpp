// SPDX-License-Identifier: MIT
#include "app/session/BusProbe.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace tolvik {

namespace {

using Clock = std::chrono::steady_clock;

// An abstract name is kept here without its leading zero byte; Ask leaves room for that byte when
// it fills the socket address.
struct UnixAddress {
    std::string path;
    bool abstract = false;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes the percent escapes of a bus address: "%2f" becomes "/", from 2 * 16 + 15 = 47. A percent
// sign without two hex digits after it stays as it is.
std::string Unescaped(const std::string& value) {
    std::string plain;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const int high = at + 2 < value.size() ? HexDigit(value[at + 1]) : -1;
        const int low = at + 2 < value.size() ? HexDigit(value[at + 2]) : -1;
        if (value[at] == '%' && high >= 0 && low >= 0) {
            plain += static_cast<char>(high * 16 + low);
            // Skips the two digits; the loop's own step then passes the percent sign.
            at += 2;
        } else {
            plain += value[at];
        }
    }
    return plain;
}

// Empty parts are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty part. The
// callers skip what they cannot use.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The socket a "unix:path=..." or "unix:abstract=..." entry names; nothing for other kinds.
std::optional<UnixAddress> UnixSocketOf(const std::string& entry) {
    if (entry.rfind("unix:", 0) != 0)
        return std::nullopt;
    // Split before unescaping, so an escaped comma or equals sign stays inside its value. Other
    // keys are passed over, and the first path or abstract key decides.
    for (const std::string& pair : Split(entry.substr(5), ',')) {
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = pair.substr(0, equals);
        const std::string value = pair.substr(equals + 1);
        if (key == "path")
            return UnixAddress{Unescaped(value), false};
        if (key == "abstract")
            return UnixAddress{Unescaped(value), true};
    }
    return std::nullopt;
}

// Owns the descriptor and closes it on every return from Ask; a copy would close it twice. The
// socket is non-blocking, so waiting happens only in WaitFor, under the deadline.
class Socket {
public:
    Socket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Never negative, since poll takes a negative timeout as a wait without end. Once the deadline has
// passed, 0 makes poll look once and return.
int MillisecondsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// True also when poll reports only an error or a hang-up; the next send or recv then tells which.
// After an interrupting signal the time left is worked out anew from the fixed end, so signals do
// not lengthen the wait.
bool WaitFor(int fd, short events, Clock::time_point end) {
    pollfd watched{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, MillisecondsLeft(end));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

std::string SystemError(int error) {
    return std::strerror(error);
}

// The first thing every client sends: a zero byte, then the request to authenticate as the
// user whose id the kernel passes along with the socket.
std::string AuthenticationRequest() {
    const std::string uid = std::to_string(::getuid());
    std::string hex;
    for (const char digit : uid) {
        static const char Digits[] = "0123456789abcdef";
        hex += Digits[(static_cast<unsigned char>(digit) >> 4) & 0xf];
        hex += Digits[static_cast<unsigned char>(digit) & 0xf];
    }
    // The zero byte is made on its own, because a literal beginning with it would be read as an
    // empty string. The user id goes as the hex of its decimal digits: 1000 is sent as 31303030.
    return std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
}

// Connects, sends the request and waits for one whole line, all before `end`. `limit` serves only
// the wording of the messages, as earlier addresses may have used part of it.
BusProbe Ask(const UnixAddress& where, Clock::time_point end, std::chrono::milliseconds limit) {
    const std::string waited = std::to_string(limit.count()) + " ms";
    const Socket socket;
    if (socket.Fd() < 0)
        return {false, SystemError(errno)};
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    const std::size_t offset = where.abstract ? 1 : 0;
    // For an abstract name the offset of 1 leaves the first byte zero, as the kernel expects. The
    // comparison keeps at least one byte free, which ends a path.
    if (where.path.size() + offset >= sizeof peer.sun_path)
        return {false, "its socket's name is too long"};
    where.path.copy(peer.sun_path + offset, where.path.size());
    // A path counts its closing zero byte, an abstract name its leading one instead: "/tmp/b"
    // gives 6 + 1 bytes after the offset of sun_path, abstract "bus" 1 + 3.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               where.path.size() + (where.abstract ? 0 : 1));
    if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&peer), length) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return {false, SystemError(errno)};
        if (!WaitFor(socket.Fd(), POLLOUT, end))
            return {false, "it took no connection within " + waited};
    }
    const std::string request = AuthenticationRequest();
    std::size_t sent = 0;
    // A send may take only part of the request; `sent` marks where the next one goes on. EAGAIN
    // and EINTR lead back to the wait.
    while (sent < request.size()) {
        if (!WaitFor(socket.Fd(), POLLOUT, end))
            return {false, "it did not answer within " + waited};
        const ssize_t written =
            ::send(socket.Fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return {false, SystemError(errno)};
        if (written > 0)
            sent += static_cast<std::size_t>(written);
    }
    std::string answer;
    // Any complete line counts, even a refusal, since it shows that something at the other end
    // answers. The line may arrive in pieces, so they are gathered before each search.
    while (answer.find("\r\n") == std::string::npos) {
        if (!WaitFor(socket.Fd(), POLLIN, end))
            return {false, "it accepts connections but did not answer within " + waited};
        char buffer[256];
        const ssize_t got = ::recv(socket.Fd(), buffer, sizeof buffer, 0);
        if (got == 0)
            return {false, "it closed the connection without an answer"};
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return {false, SystemError(errno)};
        if (got > 0)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    return {true, {}};
}

} // namespace

BusProbe BusProbe::Check(const std::string& address, std::chrono::milliseconds limit) {
    // One deadline for all addresses together: with several entries, a slow first one leaves less
    // time for the next.
    const Clock::time_point end = Clock::now() + limit;
    // Returned as it is when no entry holds anything, as for "" or ";". Otherwise the failure of
    // the last address tried takes its place.
    BusProbe last{false, "the address is empty"};
    // As a client does, each address in turn until one answers.
    for (const std::string& entry : Split(address, ';')) {
        if (entry.empty())
            continue;
        const std::optional<UnixAddress> where = UnixSocketOf(entry);
        // An address of another kind cannot be asked here, so it counts as answering, and the
        // entries after it are not tried.
        if (!where)
            return {true, {}};
        last = Ask(*where, end, limit);
        if (last.answers)
            return last;
    }
    return last;
}

} // namespace tolvik
