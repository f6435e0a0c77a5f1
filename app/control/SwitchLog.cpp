// SPDX-License-Identifier: MIT
#include "app/control/SwitchLog.h"

#include "app/log/LogCategories.h"

#include <QString>
#include <systemd/sd-journal.h>
#include <unistd.h>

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
    if (::access(JournalSocket, W_OK) != 0) {
        qCInfo(lcRelays).noquote() << QString::fromStdString(message);
        return;
    }
    const std::string source =
        SourceName(record.kind == SwitchRecord::Kind::Replay ? SwitchSource::Replay
                   : record.kind == SwitchRecord::Kind::PulseEnd ||
                           record.kind == SwitchRecord::Kind::PulseEndUnsent
                       ? SwitchSource::Pulse
                       : record.caller.source);
    const std::string relay = record.relay == 0 ? std::string("all") : std::to_string(record.relay);
    const char* state = record.relay == 0 ? "" : State(record.on);
    if (record.caller.source == SwitchSource::Bus && record.caller.pid != 0 &&
        record.kind != SwitchRecord::Kind::PulseEnd &&
        record.kind != SwitchRecord::Kind::PulseEndUnsent)
        sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=6", "TOLVIK_RELAY=%s",
                        relay.c_str(), "TOLVIK_STATE=%s", state, "TOLVIK_SOURCE=%s", source.c_str(),
                        "TOLVIK_PORT=%s", record.port.c_str(), "TOLVIK_VALUE=%u",
                        static_cast<unsigned>(record.value), "TOLVIK_CALLER_PID=%u",
                        record.caller.pid, "TOLVIK_CALLER_COMM=%s", record.caller.process.c_str(),
                        nullptr);
    else
        sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=6", "TOLVIK_RELAY=%s",
                        relay.c_str(), "TOLVIK_STATE=%s", state, "TOLVIK_SOURCE=%s", source.c_str(),
                        "TOLVIK_PORT=%s", record.port.c_str(), "TOLVIK_VALUE=%u",
                        static_cast<unsigned>(record.value), nullptr);
}

} // namespace tolvik
