// SPDX-License-Identifier: MIT
// The command line's own bus connection against a real dbus-daemon: joining it or saying why
// not, replies read as Qt values, and calls that get no answer.
#include "app/cli/CommandBus.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"

#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace tolvik;
using tolvik::testing::PrivateBus;
using tolvik::testing::TempFolder;

namespace {

using namespace std::chrono_literals;

// Long enough that a busy machine cannot make a working bus look silent.
constexpr std::chrono::milliseconds Patient{5000};

// Builds a call to the bus daemon itself, which answers without any other program on the bus.
CommandBus::Call ToDaemon(const char* member, std::vector<CommandBus::Argument> arguments = {}) {
    return {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", member,
            std::move(arguments)};
}

// Keeps the names that begin with a colon, which the daemon assigns to connections, and drops
// well-known names. A failed call has no first value and so gives an empty list, not an error.
QStringList UniqueNames(CommandBus& bus) {
    QStringList unique;
    for (const QString& name :
         bus.Ask(ToDaemon("ListNames"), Patient).values.value(0).toStringList())
        if (name.startsWith(QLatin1Char(':')))
            unique.append(name);
    return unique;
}

// Covers three outcomes of Connect: a connection, a refusal with the system's reason, and a bus
// that is there but silent. Failure is a null result, with the reason in why.
TEST(CommandBusTest, JoinsABusOrSaysWhyNot) {
    const TempFolder folder;
    PrivateBus bus(folder.path());
    QString why;
    EXPECT_NE(CommandBus::Connect(bus.Address(), Patient, why), nullptr) << why.toStdString();

    const std::string absent = "unix:path=" + (folder / "absent").string();
    EXPECT_EQ(CommandBus::Connect(absent, Patient, why), nullptr);
    EXPECT_EQ(why, QStringLiteral("No such file or directory"));

    // A stopped daemon's socket still takes connections, because the kernel queues them, but
    // nobody reads or answers. That tells this case from the missing socket above.
    bus.Signal(SIGSTOP);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(CommandBus::Connect(bus.Address(), 300ms, why), nullptr);
    // Staying below Patient shows that the 300 ms passed to Connect limits the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, Patient);
    EXPECT_EQ(why, QStringLiteral("it accepts connections but did not answer within 300 ms"));
    // Lets the daemon run again before bus is destroyed.
    bus.Signal(SIGCONT);
}

// Sends five calls together and reads the replies by index. The second is meant to fail, which
// shows that one error neither shifts nor spoils its neighbours.
TEST(CommandBusTest, RepliesArriveAsQtValuesInTheCallsOrder) {
    const TempFolder folder;
    PrivateBus daemon(folder.path());
    QString why;
    const std::unique_ptr<CommandBus> bus = CommandBus::Connect(daemon.Address(), Patient, why);
    ASSERT_NE(bus, nullptr) << why.toStdString();

    const std::vector<CommandBus::Reply> replies = bus->AskAll(
        {
            ToDaemon("ListNames"),
            ToDaemon("GetNameOwner", {std::string("no.such.name")}),
            ToDaemon("GetConnectionCredentials", {std::string("org.freedesktop.DBus")}),
            ToDaemon("NameHasOwner", {std::string("org.freedesktop.DBus")}),
            ToDaemon("GetConnectionUnixUser", {std::string("org.freedesktop.DBus")}),
        },
        Patient);
    // Stops here on a wrong count, since the checks below index up to 4.
    ASSERT_EQ(replies.size(), 5U);

    EXPECT_FALSE(replies[0].IsError());
    EXPECT_TRUE(
        replies[0].values.value(0).toStringList().contains(QStringLiteral("org.freedesktop.DBus")));

    // An error sent by the daemon is still an answer: errorName is set, yet NotAnswered() is
    // false.
    EXPECT_EQ(replies[1].errorName, QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"));
    EXPECT_FALSE(replies[1].errorMessage.isEmpty());
    EXPECT_FALSE(replies[1].NotAnswered());

    // a{sv}, its values unwrapped from their variants
    const QVariantMap credentials = replies[2].values.value(0).toMap();
    EXPECT_EQ(credentials.value(QStringLiteral("UnixUserID")).toUInt(), ::getuid());
    // A missing entry would read as 0, so this also checks that the key is there.
    EXPECT_GT(credentials.value(QStringLiteral("ProcessID")).toUInt(), 0U);

    EXPECT_EQ(replies[3].values, QVariantList{true});
    EXPECT_EQ(replies[4].values, QVariantList{static_cast<uint>(::getuid())});
}

// A peer that never answers (here a second connection that reads nothing) is given up on after
// the call's limit; a bus that goes away mid-call fails the call rather than holding it.
TEST(CommandBusTest, CallsWithoutAnAnswerEnd) {
    const TempFolder folder;
    PrivateBus daemon(folder.path());
    QString why;
    const std::unique_ptr<CommandBus> bus = CommandBus::Connect(daemon.Address(), Patient, why);
    ASSERT_NE(bus, nullptr) << why.toStdString();
    // The unique names before and after the second connection are compared; the one that was added
    // is the silent peer's address. The first connection's own name is in both lists and drops
    // out.
    const QStringList before = UniqueNames(*bus);
    const std::unique_ptr<CommandBus> silent = CommandBus::Connect(daemon.Address(), Patient, why);
    ASSERT_NE(silent, nullptr) << why.toStdString();
    QStringList added = UniqueNames(*bus);
    added.erase(std::remove_if(added.begin(), added.end(),
                               [&](const QString& name) { return before.contains(name); }),
                added.end());
    ASSERT_EQ(added.size(), 1) << added.join(QLatin1Char(' ')).toStdString();
    // Goes to the silent connection, so the daemon delivers it but no reply comes back.
    const CommandBus::Call unanswered{
        added.front().toStdString(), "/", "org.example.Nothing", "Wait", {std::uint32_t{1}}};

    // Here the peer stays connected, so only the limit can end the call.
    const CommandBus::Reply late = bus->Ask(unanswered, 300ms);
    EXPECT_TRUE(late.IsError());
    EXPECT_TRUE(late.NotAnswered()) << late.errorName.toStdString();

    // Ask blocks this thread, so the restart has to come from another one. The 300 ms delay gives
    // the call time to be under way first.
    std::future<void> restarted = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(300ms);
        daemon.Restart();
    });
    const auto asked = std::chrono::steady_clock::now();
    // With a limit of 60 s and a check for under 30 s, a pass means the lost bus ended the call,
    // not its timeout.
    const CommandBus::Reply ended = bus->Ask(unanswered, 60s);
    // Waits for the restart to finish and rethrows an exception it threw.
    restarted.get();
    EXPECT_TRUE(ended.IsError());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s);
}

} // namespace
