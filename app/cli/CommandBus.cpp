// SPDX-License-Identifier: MIT
#include "app/cli/CommandBus.h"

#include "app/cli/SdBus.h"

#include <QStringList>
#include <QVariantMap>
#include <cstring>

namespace tolvik {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// sd-bus reports a failure as a negative errno, so the sign is turned back for strerror, which
// knows the positive codes only.
QString ErrnoText(int negativeErrno) {
    return QString::fromLocal8Bit(std::strerror(-negativeErrno));
}

// sd-bus counts time in unsigned microseconds: 2000 ms goes out as 2000000. A negative limit would
// wrap to a huge one, so callers must pass none; Connect gives up before it could.
std::uint64_t Microseconds(milliseconds limit) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<microseconds>(limit).count());
}

// The next complete value of `message`, as a Qt value; an invalid one when the message ends
// or is malformed.
QVariant ReadValue(const SdBus& sd, sd_bus_message* message);

QVariant ReadBasic(const SdBus& sd, sd_bus_message* message, char type) {
    // sd-bus writes through a plain pointer and picks the size by `type`, so the member read back
    // must match that type. A D-Bus boolean arrives as an int, not as a C++ bool, which is one
    // byte.
    union {
        std::uint8_t byte;
        int boolean;
        std::int16_t int16;
        std::uint16_t uint16;
        std::int32_t int32;
        std::uint32_t uint32;
        std::int64_t int64;
        std::uint64_t uint64;
        double real;
        const char* text;
    } value{};
    // Zero means that nothing is left to read here and a negative result is an error; both become
    // an invalid QVariant, by which the callers know to stop.
    if (sd.message_read_basic(message, type, &value) <= 0)
        return {};
    switch (type) {
    case SD_BUS_TYPE_BYTE:
        return QVariant::fromValue<uchar>(value.byte);
    case SD_BUS_TYPE_BOOLEAN:
        return value.boolean != 0;
    case SD_BUS_TYPE_INT16:
        return QVariant::fromValue<short>(value.int16);
    case SD_BUS_TYPE_UINT16:
        return QVariant::fromValue<ushort>(value.uint16);
    case SD_BUS_TYPE_INT32:
        return value.int32;
    case SD_BUS_TYPE_UINT32:
        return value.uint32;
    case SD_BUS_TYPE_INT64:
        // Named as qlonglong because std::int64_t may be plain long, a different type to QVariant
        // even at the same size.
        return QVariant::fromValue<qlonglong>(value.int64);
    case SD_BUS_TYPE_UINT64:
        return QVariant::fromValue<qulonglong>(value.uint64);
    case SD_BUS_TYPE_DOUBLE:
        return value.real;
    case SD_BUS_TYPE_STRING:
    case SD_BUS_TYPE_OBJECT_PATH:
    case SD_BUS_TYPE_SIGNATURE:
        // The text lies in the message's own memory; the QString is a copy and so outlives the
        // message.
        return QString::fromUtf8(value.text);
    default: // a file descriptor, which no reply of ours carries
        return {};
    }
}

// `contents` is the signature inside the container, as ReadValue peeked it: "s" for an array of
// strings, "{sv}" for a dictionary of variants. It is what tells the kinds of array apart, so an
// empty array still gets its right Qt type.
QVariant ReadContainer(const SdBus& sd, sd_bus_message* message, char type, const char* contents) {
    if (sd.message_enter_container(message, type, contents) < 0)
        return {};
    QVariant value;
    const bool stringArray = type == SD_BUS_TYPE_ARRAY && std::strcmp(contents, "s") == 0;
    const bool dictionary =
        type == SD_BUS_TYPE_ARRAY && contents[0] == SD_BUS_TYPE_DICT_ENTRY_BEGIN;
    if (type == SD_BUS_TYPE_VARIANT) {
        // The variant's content takes the variant's place; as this goes through ReadValue again, a
        // variant within a variant is unwrapped too.
        value = ReadValue(sd, message);
    } else if (stringArray) {
        QStringList strings;
        while (sd.message_at_end(message, 0) == 0)
            strings.append(ReadValue(sd, message).toString());
        value = strings;
    } else if (dictionary) {
        // Its keys as text, whatever their type: the only dictionaries we read are a{sv}.
        const std::string entry(contents + 1, std::strlen(contents) - 2);
        // Entering an entry takes its signature without the braces: from "{sv}", 4 characters
        // long, 2 are taken from offset 1, which gives "sv".
        QVariantMap map;
        while (sd.message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, entry.c_str()) > 0) {
            // The key is read in a statement of its own because it comes first in the message, and
            // C++ does not fix the order in which a call's arguments are evaluated. Should a key
            // come twice, the later value replaces the earlier one.
            const QString key = ReadValue(sd, message).toString();
            map.insert(key, ReadValue(sd, message));
            sd.message_exit_container(message);
        }
        value = map;
    } else { // any other array, or a struct
        QVariantList items;
        while (sd.message_at_end(message, 0) == 0) {
            // An item that cannot be read ends the list and leaves those before it in place. Going
            // on would read the same spot again, with the end of the array never reached.
            const QVariant item = ReadValue(sd, message);
            if (!item.isValid())
                break;
            items.append(item);
        }
        value = items;
    }
    sd.message_exit_container(message);
    return value;
}

QVariant ReadValue(const SdBus& sd, sd_bus_message* message) {
    char type = 0;
    const char* contents = nullptr;
    // Peeking leaves the read position alone, so the value itself is still there for ReadBasic or
    // ReadContainer to take.
    if (sd.message_peek_type(message, &type, &contents) <= 0)
        return {};
    if (type == SD_BUS_TYPE_ARRAY || type == SD_BUS_TYPE_VARIANT || type == SD_BUS_TYPE_STRUCT)
        return ReadContainer(sd, message, type, contents);
    return ReadBasic(sd, message, type);
}

CommandBus::Reply ReplyOf(const SdBus& sd, sd_bus_message* message) {
    CommandBus::Reply reply;
    if (sd.message_is_method_error(message, nullptr) > 0) {
        const sd_bus_error* error = sd.message_get_error(message);
        // IsError goes by the name alone, so an error without one gets a general name here; left
        // empty, it would pass for a success.
        reply.errorName =
            QString::fromUtf8(error && error->name ? error->name : SD_BUS_ERROR_FAILED);
        reply.errorMessage = QString::fromUtf8(error && error->message ? error->message : "");
        return reply;
    }
    while (sd.message_at_end(message, 0) == 0) {
        const QVariant value = ReadValue(sd, message);
        if (!value.isValid())
            break;
        reply.values.append(value);
    }
    return reply;
}

CommandBus::Reply Failed(const char* name, const QString& message) {
    CommandBus::Reply reply;
    reply.errorName = QString::fromLatin1(name);
    reply.errorMessage = message;
    return reply;
}

// The argument appended; a negative errno when it could not be.
int Append(const SdBus& sd, sd_bus_message* message, const CommandBus::Argument& argument) {
    // sd-bus takes a string as the character pointer itself, but a number as a pointer to its
    // value.
    if (const auto* text = std::get_if<std::string>(&argument))
        return sd.message_append_basic(message, SD_BUS_TYPE_STRING, text->c_str());
    if (const auto* number = std::get_if<std::uint32_t>(&argument))
        return sd.message_append_basic(message, SD_BUS_TYPE_UINT32, number);
    // What is left must be the byte. Another alternative in Argument needs a branch above, or
    // std::get throws here.
    return sd.message_append_basic(message, SD_BUS_TYPE_BYTE, &std::get<std::uint8_t>(argument));
}

// Where an answer is kept until every call has one.
struct Awaited {
    // These pointers lead into AskAll's local variables, so the struct is of use only while that
    // AskAll runs.
    const SdBus* sd = nullptr;
    CommandBus::Reply* reply = nullptr;
    int* outstanding = nullptr;
    bool answered = false;
    sd_bus_slot* slot = nullptr; // the call's hold on its callback, dropped once it is done
};

// Runs inside sd-bus's process() on the thread that called AskAll, so the count needs no lock. An
// error reply comes this way as well and counts as an answer; the count reaching 0 is what ends
// AskAll's loop.
int TakeReply(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    auto* awaited = static_cast<Awaited*>(userdata);
    *awaited->reply = ReplyOf(*awaited->sd, message);
    awaited->answered = true;
    --*awaited->outstanding;
    return 0;
}

} // namespace

bool CommandBus::Reply::NotAnswered() const {
    return errorName == QLatin1String(SD_BUS_ERROR_NO_REPLY) ||
           errorName == QLatin1String(SD_BUS_ERROR_TIMEOUT) ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
}

std::unique_ptr<CommandBus> CommandBus::Connect(const std::string& address, milliseconds limit,
                                                QString& why) {
    std::string missing;
    const SdBus* sd = OpenSdBus(missing);
    if (sd == nullptr) {
        why = QString::fromStdString(missing);
        return nullptr;
    }
    sd_bus* bus = nullptr;
    // Each step runs only if those before it went well, so `result` keeps the first error and the
    // single check after the loop reports it and drops the connection.
    int result = sd->bus_new(&bus);
    if (result >= 0)
        result = sd->set_address(bus, address.c_str());
    if (result >= 0)
        result = sd->set_bus_client(bus, 1);
    if (result >= 0)
        result = sd->start(bus);
    // The greeting and the bus's Hello, each step within what is left of the limit.
    const steady_clock::time_point deadline = steady_clock::now() + limit;
    while (result >= 0 && sd->is_ready(bus) <= 0) {
        result = sd->process(bus, nullptr);
        // Progress was made or the bus is ready: the loop's condition is looked at again before
        // any waiting, since more may already lie in the buffer.
        if (result != 0 || sd->is_ready(bus) > 0)
            continue;
        // The cast drops fractions, so less than a whole millisecond left counts as the limit
        // passed.
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) {
            why = QStringLiteral("it accepts connections but did not answer within %1 ms")
                      .arg(limit.count());
            sd->close_unref(bus);
            return nullptr;
        }
        result = sd->wait(bus, Microseconds(left));
    }
    if (result < 0) {
        why = ErrnoText(result);
        sd->close_unref(bus);
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not reach. From here the object
    // owns the connection.
    return std::unique_ptr<CommandBus>(new CommandBus(bus, *sd));
}

CommandBus::~CommandBus() {
    // Every call was answered or given up on: nothing is left to send.
    sd_->close_unref(bus_);
}

std::vector<CommandBus::Reply> CommandBus::AskAll(const std::vector<Call>& calls,
                                                  milliseconds limit) {
    std::vector<Reply> replies(calls.size());
    // Sized once and never grown: sd-bus holds the address of each element, and of the slot within
    // it, until the slots are dropped at the end.
    std::vector<Awaited> awaited(calls.size());
    int outstanding = 0;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const Call& call = calls[index];
        sd_bus_message* message = nullptr;
        int result = sd_->message_new_method_call(bus_, &message, call.destination.c_str(),
                                                  call.path.c_str(), call.interface.c_str(),
                                                  call.member.c_str());
        for (const Argument& argument : call.arguments)
            if (result >= 0)
                result = Append(*sd_, message, argument);
        awaited[index].sd = sd_;
        awaited[index].reply = &replies[index];
        awaited[index].outstanding = &outstanding;
        if (result >= 0)
            result = sd_->call_async(bus_, &awaited[index].slot, message, TakeReply,
                                     &awaited[index], Microseconds(limit));
        // The library keeps its own reference to a message it took for sending, so ours is dropped
        // whether or not the call went out.
        sd_->message_unref(message);
        // A call that was not sent is not counted, or the loop below would wait for an answer that
        // cannot come. Its slot stays null, so the last loop leaves this error in place.
        if (result < 0)
            replies[index] = Failed(SD_BUS_ERROR_INVALID_ARGS, ErrnoText(result));
        else
            ++outstanding;
    }
    // A call not answered in time gets a NoReply error from the bus library, and a connection
    // that ends gets one for every call still open, each through TakeReply.
    // Processing may run a callback and still say it did nothing (a timeout's, for one).
    while (outstanding > 0) {
        int result = sd_->process(bus_, nullptr);
        // Waits only when there was nothing to process and a call is still open. UINT64_MAX sets
        // no limit of ours; sd-bus still wakes when the nearest call's own time is up.
        if (result == 0 && outstanding > 0)
            result = sd_->wait(bus_, UINT64_MAX);
        if (result < 0)
            break;
    }
    // Reached with calls still open only when processing or waiting failed. An untouched Reply has
    // no error name and would read as a success without values, so each such call is given an
    // error.
    for (std::size_t index = 0; index < calls.size(); ++index) {
        if (awaited[index].slot && !awaited[index].answered)
            replies[index] = Failed(SD_BUS_ERROR_DISCONNECTED,
                                    QStringLiteral("the connection to the bus ended"));
        // No callback may outlive the replies it writes to.
        sd_->slot_unref(awaited[index].slot);
    }
    return replies;
}

// One call gives exactly one reply, so front() always has something to return.
CommandBus::Reply CommandBus::Ask(const Call& call, milliseconds limit) {
    return AskAll({call}, limit).front();
}

} // namespace tolvik
