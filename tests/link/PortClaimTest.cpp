#include "link/EComPort.h"
#include "link/TComPort.h"
#include "tests/link/PtyBoard.h"

#include <array>
#include <cerrno>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Counts the openings of one file through inotify.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(fd_ >= 0 ? inotify_add_watch(fd_, path.c_str(), IN_OPEN) : -1) {}
    ~OpenWatch() {
        if (fd_ >= 0)
            close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Watching() const { return watch_ >= 0; }
    int Openings() const {
        int openings = 0;
        std::array<char, 4096> events{};
        for (ssize_t n; (n = read(fd_, events.data(), events.size())) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
                openings += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return openings;
    }

private:
    int fd_;
    int watch_;
};

TEST(PortClaimTest, ThePseudoTerminalMultiplexerIsRefusedAsNoTerminalWithoutBeingOpened) {
    TempDir dir;
    // Programs open /dev/ptmx all the time; its twin in /dev/pts is left to us.
    OpenWatch watch("/dev/pts/ptmx");
    ASSERT_TRUE(watch.Watching());
    const std::vector<std::string> ports{"ptmx", "/dev/ptmx", "/dev/pts/ptmx",
                                         dir.PointLink("board", "/dev/pts/ptmx")};
    for (const std::string& name : ports) {
        SCOPED_TRACE(name);
        TComPort port;
        int events = 0;
        port.OnAfterOpen = [&] { ++events; };
        port.OnAfterClose = [&] { ++events; };
        port.SetPort(name);
        try {
            port.SetConnected(true);
            ADD_FAILURE() << "opened";
        } catch (const EComPort& failure) {
            EXPECT_STREQ(failure.what(), "Unable to open com port (win error code: 25)");
        }
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(events, 0);
        ASSERT_TRUE(port.LastOpenFailure());
        EXPECT_EQ(port.LastOpenFailure()->error, ENOTTY);
    }
    EXPECT_EQ(watch.Openings(), 0);
}

} // namespace
