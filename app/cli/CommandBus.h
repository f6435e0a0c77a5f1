// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariantList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct sd_bus;

namespace tolvik {

struct SdBus;

// A command's own connection to the session bus, through libsystemd's sd-bus (SdBus.h): calls
// are sent and answered on this thread, with no event loop. A command used to spend more on
// starting Qt's application object and D-Bus thread than on its calls.
class CommandBus {
public:
    // A call's argument: a string (s), a relay or duration (u), or a mask (y).
    using Argument = std::variant<std::string, std::uint32_t, std::uint8_t>;

    struct Call {
        std::string destination;
        std::string path;
        std::string interface;
        std::string member;
        std::vector<Argument> arguments;
    };

    // A reply's arguments as Qt values (string arrays as QStringList, a{sv} as QVariantMap,
    // variants unwrapped), or the error the bus or the callee answered with.
    struct Reply {
        QVariantList values;
        QString errorName; // empty when the call succeeded
        QString errorMessage;

        bool IsError() const { return !errorName.isEmpty(); }
        // Not answered within its limit (NoReply, as the bus library says it), or the callee
        // said a call of its own timed out.
        bool NotAnswered() const;
    };

    // Joined to the bus at `address` (DBUS_SESSION_BUS_ADDRESS's form), and registered with it
    // within `limit`; null, with the reason in plain words in `why`, when not (the bus library
    // missing among them).
    static std::unique_ptr<CommandBus> Connect(const std::string& address,
                                               std::chrono::milliseconds limit, QString& why);
    ~CommandBus();
    CommandBus(const CommandBus&) = delete;
    CommandBus& operator=(const CommandBus&) = delete;

    // Sends every call before waiting for any answer, so that calls to several peers cost the
    // slowest one's time; each call is given up on after `limit`. The replies in the calls'
    // order.
    std::vector<Reply> AskAll(const std::vector<Call>& calls, std::chrono::milliseconds limit);
    Reply Ask(const Call& call, std::chrono::milliseconds limit);

private:
    CommandBus(sd_bus* bus, const SdBus& sd) : bus_(bus), sd_(&sd) {}

    sd_bus* bus_;
    const SdBus* sd_;
};

} // namespace tolvik
