// SPDX-License-Identifier: MIT
#include "app/control/SwitchLog.h"

#include "app/log/LogCategories.h"
#include "app/process/LateLibrary.h"
#include "app/text/SafeText.h"
#include "logging/ReportOnce.h"

#include <QString>
#include <cstring>
#include <string>
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>
#include <vector>

namespace tolvik {

namespace {

constexpr const char* JournalSocket = "/run/systemd/journal/socket";

std::string Who(const SwitchCaller& caller) {
    if (caller.source == SwitchSource::Mqtt)
        return "MQTT command";
    if (caller.source != SwitchSource::Bus)
        return SourceName(caller.source);
    std::string who = "bus call";
    if (!caller.process.empty())
        who += " from " + caller.process;
    if (caller.pid != 0)
        who += ", pid " + std::to_string(caller.pid);
    return who;
}

std::string Title(const SwitchRecord& record) {
    std::string title = "Relay " + std::to_string(record.relay);
    if (!record.relayName.empty())
        title += " (" + record.relayName + ")";
    return title;
}

const char* State(bool on) {
    return on ? "on" : "off";
}

// One journal field, "KEY=value".
std::string Field(const char* key, const std::string& value) {
    std::string field(key);
    field += '=';
    field += value;
    return field;
}

using JournalSend = decltype(&sd_journal_sendv);

// The journal's library, opened at the first record; null, said once, when it cannot be.
JournalSend JournalSender() {
    static const JournalSend send = [] {
        LateLibrary library("libsystemd.so.0");
        const auto found = library.Find<JournalSend>("sd_journal_sendv");
        if (found == nullptr)
            qCWarning(lcRelays).noquote()
                << "The switching log goes to standard error, not to the journal: its library"
                << QString::fromStdString(library.Failure())
                << "could not be used; install the package libsystemd0.";
        return found;
    }();
    return send;
}

// The line the journal would have had, on stderr, with what a relay name may carry that a
// terminal would act on escaped. printf-style, as every line of the switching log comes here:
// a QDebug stream would set up a text stream and the system's locale for each.
void ToStandardError(const std::string& message) {
    qCInfo(lcRelays, "%s", qUtf8Printable(SafeText(QString::fromStdString(message))));
}

// Whether the journal refused the last record. Its socket stays behind when journald stops;
// a record sent there is refused, and would vanish unseen.
ReportOnce<bool> journalRefuses(false);

// Said once when the journal starts refusing, and once when it takes records again.
void NoteJournalAnswer(int sent) {
    if (!journalRefuses.IsNew(sent < 0))
        return;
    if (sent < 0)
        qCWarning(lcRelays).noquote()
            << QStringLiteral("The journal refuses the switching log's records at %1 (%2); they "
                              "go to standard error until it takes them again. Is "
                              "systemd-journald running? (systemctl status systemd-journald)")
                   .arg(QString::fromLatin1(JournalSocket),
                        QString::fromLocal8Bit(std::strerror(-sent)));
    else
        qCInfo(lcRelays).noquote() << "The journal takes the switching log's records again.";
}

} // namespace

std::string SwitchLogMessage(const SwitchRecord& record) {
    switch (record.kind) {
    case SwitchRecord::Kind::Switch:
        return Title(record) + " " + State(record.on) + ": " + Who(record.caller);
    case SwitchRecord::Kind::PulseStart:
        return Title(record) + " " + State(record.on) + " for " +
               std::to_string(record.duration.count()) + " ms (pulse): " + Who(record.caller);
    case SwitchRecord::Kind::PulseEnd:
        return Title(record) + " " + State(record.on) + ": pulse returned";
    case SwitchRecord::Kind::PulseEndUnsent:
        return Title(record) + " " + State(record.on) +
               ": pulse returned while the link was closed; the replay sends it";
    case SwitchRecord::Kind::Replay:
        return "Replay to " + record.port + ": relays " + std::to_string(record.value) +
               " (bit n-1 is relay n) sent";
    }
    return {};
}

void WriteToJournal(const SwitchRecord& record) {
    const std::string message = SwitchLogMessage(record);
    const JournalSend send = ::access(JournalSocket, W_OK) == 0 ? JournalSender() : nullptr;
    if (send == nullptr) {
        ToStandardError(message);
        return;
    }
    const SwitchSource source = record.kind == SwitchRecord::Kind::Replay ? SwitchSource::Replay
                                : record.kind == SwitchRecord::Kind::PulseEnd ||
                                        record.kind == SwitchRecord::Kind::PulseEndUnsent
                                    ? SwitchSource::Pulse
                                    : record.caller.source;
    const std::string relay = record.relay == 0 ? std::string("all") : std::to_string(record.relay);
    std::vector<std::string> fields{
        Field("MESSAGE", message),
        Field("PRIORITY", "6"),
        Field("TOLVIK_RELAY", relay),
        Field("TOLVIK_STATE", record.relay == 0 ? "" : State(record.on)),
        Field("TOLVIK_SOURCE", SourceName(source)),
        Field("TOLVIK_PORT", record.port),
        Field("TOLVIK_VALUE", std::to_string(static_cast<unsigned>(record.value))),
    };
    if (record.caller.source == SwitchSource::Bus && record.caller.pid != 0 &&
        source != SwitchSource::Pulse) {
        fields.push_back(Field("TOLVIK_CALLER_PID", std::to_string(record.caller.pid)));
        fields.push_back(Field("TOLVIK_CALLER_COMM", record.caller.process));
    }
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    for (std::string& field : fields)
        parts.push_back({field.data(), field.size()});
    const int sent = send(parts.data(), static_cast<int>(parts.size()));
    NoteJournalAnswer(sent);
    if (sent < 0)
        ToStandardError(message);
}

} // namespace tolvik
