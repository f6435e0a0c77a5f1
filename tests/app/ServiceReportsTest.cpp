// SPDX-License-Identifier: MIT
// What the service tells systemd: the notification datagrams, the status line, the priority
// prefixes of its stderr lines.
#include "app/control/LinkLampText.h"
#include "app/serve/JournalStderr.h"
#include "app/serve/ServiceManager.h"
#include "app/serve/ServiceStatus.h"
#include "tests/support/TempFolder.h"

#include <QStringList>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Receives on a socket bound to `address` (a path, or "@name" for an abstract one).
class Listener {
public:
    // The socket is bound here, so a Listener must exist before anything is sent to its address.
    explicit Listener(const std::string& address) {
        // Non-blocking, so that a notification that was not sent shows up as a failed comparison
        // instead of a test that hangs.
        socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::memcpy(where.sun_path, address.data(), address.size());
        // An abstract address starts with a zero byte; the @ is only its printable spelling.
        if (address[0] == '@')
            where.sun_path[0] = '\0';
        // In an abstract name every byte within the length counts, trailing zeros too, so the
        // length covers the address text and no more. For "@ab" that is the offset of sun_path
        // plus 3.
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
        // A failed bind is recorded but does not stop the test; the Next calls that follow then
        // find nothing.
        EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&where), length), 0)
            << std::strerror(errno);
    }
    ~Listener() { ::close(socket_); }
    // The object owns its descriptor; a copy would close it a second time.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Takes one datagram per call, in the order they were sent. Two notifications joined into one
    // would therefore come back as one string and fail the comparison.
    std::string Next() {
        char buffer[1024];
        const ssize_t length = ::recv(socket_, buffer, sizeof buffer, 0);
        // The length comes from recv, as a datagram carries no closing zero byte. An error, an
        // empty queue included, becomes a text that no expected notification equals.
        return length < 0 ? std::string("(nothing)") : std::string(buffer, length);
    }

private:
    int socket_ = -1;
};

TEST(ServiceManager, SendsEachNotificationAsOneDatagram) {
    TempFolder folder;
    const std::string path = (folder / "notify").string();
    // The process id keeps test runs at the same time apart, since abstract names are shared
    // across the network namespace and not tied to a folder.
    const std::string abstract = "@tolvik-test-" + std::to_string(::getpid());
    for (const std::string& address : {path, abstract}) {
        SCOPED_TRACE(address);
        Listener systemd(address);
        const ServiceManager manager(address);
        ASSERT_TRUE(manager.Active());
        // The four messages wait in the listener's queue until they are read below, so one thread
        // can do both the sending and the receiving.
        manager.Ready();
        manager.Status("Link open\non /dev/ttyUSB0");
        manager.Reloading();
        manager.Stopping();
        EXPECT_EQ(systemd.Next(), "READY=1");
        // The line break in the status must become a space: in this protocol a new line starts
        // another assignment.
        EXPECT_EQ(systemd.Next(), "STATUS=Link open on /dev/ttyUSB0"); // one line
        EXPECT_EQ(systemd.Next(), "RELOADING=1");
        EXPECT_EQ(systemd.Next(), "STOPPING=1");
    }
}

TEST(ServiceManager, WithoutAUsableSocketDoesNothing) {
    // No address at all, a path that is not absolute, and an abstract marker with no name after
    // it.
    for (const char* address : {"", "relative/path", "@"}) {
        const ServiceManager manager{std::string(address)};
        EXPECT_FALSE(manager.Active()) << address;
        manager.Ready(); // and does not fail
    }
}

TEST(ServiceStatus, TellsTheLinkTheRelaysAndALastingFailure) {
    PanelState state;
    state.port = "ttyUSB0";
    state.settingsFile = "/home/u/.config/tolvik/TOLVIK.ini";
    state.windowless = true;
    state.linkOpen = true;
    // Bit 0 is relay 1, so bits 1 and 4 are relays 2 and 5.
    state.relays = 0b10010;
    EXPECT_EQ(ServiceStatusText(state), "Link open on /dev/ttyUSB0; relays on: 2, 5.");

    state.relays = 0;
    // A standing failure is added after the link and the relays, and does not replace them.
    state.standingFailure = "Unable to write to /home/u/.config/tolvik/TOLVIK.ini";
    EXPECT_EQ(ServiceStatusText(state), "Link open on /dev/ttyUSB0; no relay on. Unable to write "
                                        "to /home/u/.config/tolvik/TOLVIK.ini");

    state.standingFailure.clear();
    // With the link closed and no failure known, the text tells of the retry and calls the relays
    // stored, as the board has not been sent them.
    state.linkOpen = false;
    EXPECT_EQ(ServiceStatusText(state), "Link closed. The panel tries to open /dev/ttyUSB0 every "
                                        "second. Stored: no relay on.");
    OpenFailure missing;
    missing.message = "Unable to open com port (win error code: 2)";
    missing.device = "/dev/ttyUSB0";
    missing.error = ENOENT;
    // A known failure replaces the plain retry sentence: first the advice, then the message with
    // the system's error text and its name, and last the stored relays.
    state.linkFailure = missing;
    state.relays = 1;
    EXPECT_EQ(ServiceStatusText(state),
              "No device at /dev/ttyUSB0. Plug the board in, or set Com in "
              "/home/u/.config/tolvik/TOLVIK.ini to its port, then reload the panel (systemctl "
              "--user reload tolvik). Unable to open com port (win error code: 2): No such file "
              "or directory (ENOENT). Stored: relays on: 1.");
}

// A service has no port list: where the window points at it, the service names the key.
TEST(LinkLampText, WithoutAWindowTheAdviceNamesTheSettingsKey) {
    const std::filesystem::path file = "/srv/board/TOLVIK.ini";
    struct Case {
        const char* what;
        int error;
        int refusedRate;
        const char* advice;
    };
    // The error number picks the advice; the refused rate is 0 except in the row where the rate is
    // the cause. The busy row names no settings key, since quitting the other program is enough.
    const Case cases[] = {
        {"missing", ENOENT, 0,
         "No device at /dev/ttyUSB0. Plug the board in, or set Com in /srv/board/TOLVIK.ini to "
         "its port, then reload the panel (systemctl --user reload tolvik)."},
        {"not a terminal", ENOTTY, 0,
         "/dev/ttyUSB0 is not a serial port. Set Com in /srv/board/TOLVIK.ini to the board's "
         "port, then reload the panel (systemctl --user reload tolvik)."},
        {"a refused rate", EINVAL, 256000,
         "/dev/ttyUSB0 cannot run at 256000 baud. Set BaudRate in /srv/board/TOLVIK.ini to a "
         "rate the device runs, then reload the panel (systemctl --user reload tolvik)."},
        {"busy: as the window says", EBUSY, 0,
         "/dev/ttyUSB0 is in use by another program. Quit that program, and the panel takes the "
         "port within a second."},
    };
    for (const Case& c : cases) {
        OpenFailure why;
        why.message = "Unable to open com port";
        why.device = "/dev/ttyUSB0";
        why.error = c.error;
        why.refusedRate = c.refusedRate;
        const QString text = LinkClosedText("/dev/ttyUSB0", why, file);
        // Only the first line, the advice, is compared, so what follows it may change without
        // touching this table.
        EXPECT_EQ(text.split('\n').front().toStdString(), c.advice) << c.what;
    }
    // A named board's service is an instance of the template unit.
    OpenFailure missing;
    missing.device = "/dev/ttyUSB0";
    missing.error = ENOENT;
    // The name given as the last argument turns the unit "tolvik" into "tolvik@bench2" in the
    // command; the calls above leave it out and get the plain unit.
    EXPECT_TRUE(LinkClosedText("/dev/ttyUSB0", missing, file, "bench2")
                    .split('\n')
                    .front()
                    .endsWith("then reload the panel (systemctl --user reload tolvik@bench2)."));
}

TEST(JournalStderr, EveryLineCarriesThePriorityOnlyOnTheJournal) {
    EXPECT_EQ(WithPriority(LinePriority::Error, "tolvik serve: failed", true),
              "<3>tolvik serve: failed");
    // The journal stores each line as its own entry, so a prefix on the first line alone would
    // leave the second without its priority.
    EXPECT_EQ(WithPriority(LinePriority::Info, "first\nsecond", true), "<6>first\n<6>second");
    EXPECT_EQ(WithPriority(LinePriority::Warning, "plain", false), "plain");
}

} // namespace
