// SPDX-License-Identifier: MIT
#include "app/mqtt/MqttBridge.h"

#include "app/control/Panel.h"
#include "app/log/LogCategories.h"
#include "app/mqtt/MqttClient.h"
#include "relays/RelayCommand.h"
#include "settings/PanelKey.h"
#include "settings/ini/IniFile.h"
#include "settings/mqtt/SecretFile.h"

#include <climits>
#include <unistd.h>
#include <variant>

namespace tolvik {

namespace {

// Commands waiting for the panel at most: a burst far beyond what a person or Home Assistant
// sends goes through whole; a flood beyond it is dropped and said, never held in memory.
constexpr std::size_t CommandBacklog = 25000;

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

QByteArray OnOff(bool on) {
    return on ? QByteArrayLiteral("ON") : QByteArrayLiteral("OFF");
}

const char* Word(MqttCommand::Kind kind) {
    switch (kind) {
    case MqttCommand::Kind::On:
        return "on";
    case MqttCommand::Kind::Off:
        return "off";
    case MqttCommand::Kind::Toggle:
        return "toggle";
    case MqttCommand::Kind::Pulse:
        return "pulse";
    }
    return "pulse";
}

} // namespace

namespace {

std::string KeyOf(const std::filesystem::path& settingsFile) {
    std::error_code failed;
    std::filesystem::path absolute = std::filesystem::absolute(settingsFile, failed);
    return PanelKey(ReadMachineId(), failed ? settingsFile : absolute);
}

// The [Mqtt] settings, nothing without a Host; a file that cannot be read is said and taken
// as no MQTT.
std::optional<MqttSettings> ReadMqttSettings(const std::filesystem::path& settingsFile,
                                             const std::string& board) {
    try {
        return LoadMqttSettings(IniFile(settingsFile), HostName(), board, KeyOf(settingsFile));
    } catch (const std::exception& failure) {
        qCWarning(lcMqtt, "[Mqtt] of %s cannot be read: %s; MQTT stays off", settingsFile.c_str(),
                  failure.what());
        return std::nullopt;
    }
}

} // namespace

std::unique_ptr<MqttBridge> MqttBridgeFor(Panel& panel, const std::filesystem::path& settingsFile,
                                          const std::string& board) {
    std::optional<MqttSettings> settings = ReadMqttSettings(settingsFile, board);
    if (!settings)
        return nullptr;
    return std::make_unique<MqttBridge>(panel, std::move(*settings), settingsFile, board);
}

void ReloadMqttBridge(std::unique_ptr<MqttBridge>& bridge, Panel& panel,
                      const std::filesystem::path& settingsFile, const std::string& board) {
    std::optional<MqttSettings> settings = ReadMqttSettings(settingsFile, board);
    if (bridge && settings && bridge->Connected() && bridge->Settings() == *settings)
        return;
    bridge.reset(); // "offline" first, under the old topic
    if (!settings) {
        panel.ShowMqtt(std::nullopt); // no MQTT now
        return;
    }
    bridge = std::make_unique<MqttBridge>(panel, std::move(*settings), settingsFile, board);
}

MqttBridge::MqttBridge(Panel& panel, MqttSettings settings,
                       const std::filesystem::path& settingsFile, const std::string& board,
                       QObject* parent)
    : QObject(parent), panel_(panel), settings_(std::move(settings)) {
    device_ = {.prefix = settings_.discovery,
               .node = MqttNodeId(KeyOf(settingsFile)),
               .baseTopic = settings_.topic,
               .port = panel_.State().port,
               .board = board};
    status_ = {.connected = false,
               .broker = settings_.host + ":" + std::to_string(settings_.port),
               .topic = settings_.topic,
               .reason = "connecting"};
    if (!settings_.problem.empty()) {
        StayOff(settingsFile.string() + ": " + settings_.problem);
        return;
    }
    std::string password;
    if (!settings_.passwordFile.empty()) {
        const SecretRead read = ReadSecretFile(settings_.passwordFile);
        if (!read.problem.empty()) {
            StayOff(read.problem);
            return;
        }
        password = read.secret;
    }

    MqttClient::Options options{
        .host = settings_.host,
        .port = settings_.port,
        .clientId = device_.node,
        .user = settings_.user,
        .password = std::move(password),
        .caFile = settings_.caFile,
        .willTopic = settings_.topic + "/availability",
        .willPayload = QByteArrayLiteral("offline"),
        .subscription = settings_.topic + "/relay/+/set",
        .payloadLimit = MqttPayloadLimit,
        .backlogLimit = CommandBacklog,
    };
    client_ = std::make_unique<MqttClient>(std::move(options));
    connect(client_.get(), &MqttClient::Connected, this, &MqttBridge::OnConnected);
    connect(client_.get(), &MqttClient::Lost, this, &MqttBridge::OnLost);
    connect(client_.get(), &MqttClient::Off, this,
            [this](const QString& why) { StayOff(why.toStdString()); });
    connect(client_.get(), &MqttClient::Refused, this, &MqttBridge::OnRefused);
    connect(client_.get(), &MqttClient::Message, this, &MqttBridge::OnMessage);
    connect(client_.get(), &MqttClient::TooLong, this, &MqttBridge::OnTooLong);
    connect(client_.get(), &MqttClient::Dropped, this, &MqttBridge::OnDropped);
    connect(&panel_, &Panel::Changed, this, &MqttBridge::PublishChanges);
    ShowStatus();
}

MqttBridge::~MqttBridge() {
    if (client_ && status_.connected) {
        client_->Farewell(settings_.topic + "/availability", QByteArrayLiteral("offline"));
        qCInfo(lcMqtt, "disconnecting from %s: the panel ends", status_.broker.c_str());
    }
    client_.reset();
}

void MqttBridge::StayOff(const std::string& why) {
    status_.reason = why + "; MQTT stays off";
    qCWarning(lcMqtt, "%s", status_.reason.c_str());
    ShowStatus();
}

void MqttBridge::ShowStatus() {
    panel_.ShowMqtt(status_);
}

void MqttBridge::OnConnected() {
    status_.connected = true;
    status_.reason.clear();
    lastLoss_.Forget();
    qCInfo(lcMqtt, "%s", status_.Described().c_str());
    ShowStatus();
    PublishAll();
}

void MqttBridge::OnRefused(const QString& what) {
    const std::string refused = what.toStdString();
    // Said once, not for every message the same refusal stops.
    if (!status_.connected || refused == status_.reason)
        return;
    status_.reason = refused;
    qCWarning(lcMqtt, "%s", status_.Described().c_str());
    ShowStatus();
}

void MqttBridge::OnLost(const QString& why) {
    const std::string reason = why.toStdString();
    const bool wasConnected = status_.connected;
    const bool news = lastLoss_.IsNew(reason);
    status_.connected = false;
    status_.reason = reason;
    publishedRelays_.reset();
    publishedLink_.reset();
    if (wasConnected)
        qCWarning(lcMqtt, "lost the connection to %s: %s; connecting again", status_.broker.c_str(),
                  reason.c_str());
    else if (news)
        qCWarning(lcMqtt, "cannot connect to %s: %s; trying again", status_.broker.c_str(),
                  reason.c_str());
    ShowStatus();
}

void MqttBridge::OnMessage(const QString& topic, const QByteArray& payload, bool retained) {
    const auto parsed =
        ParseMqttCommand(settings_.topic, topic.toStdString(),
                         std::string_view(payload.constData(), payload.size()), retained);
    if (const auto* ignored = std::get_if<MqttIgnored>(&parsed)) {
        ignored_.Ignored(ignored->why);
        return;
    }
    Run(std::get<MqttCommand>(parsed));
}

void MqttBridge::OnTooLong(const QString& topic, qint64 bytes) {
    ignored_.Ignored(MqttCommandTooLong(topic.toStdString(), static_cast<std::size_t>(bytes)).why);
}

void MqttBridge::OnDropped(qint64 messages) {
    qCWarning(lcMqtt,
              "dropped %lld MQTT commands: they came faster than the board takes them (%zu "
              "wait at most); slow down whatever publishes to %s/relay/<n>/set",
              static_cast<long long>(messages), CommandBacklog, settings_.topic.c_str());
}

void MqttBridge::Run(const MqttCommand& command) {
    const auto relay = static_cast<std::uint32_t>(command.relay);
    PanelControl::Outcome outcome;
    if (command.kind == MqttCommand::Kind::Pulse) {
        outcome = panel_.Pulse(relay, command.pulse, SwitchSource::Mqtt);
    } else {
        const PanelControl::Operation operation =
            command.kind == MqttCommand::Kind::On    ? PanelControl::Operation::On
            : command.kind == MqttCommand::Kind::Off ? PanelControl::Operation::Off
                                                     : PanelControl::Operation::Toggle;
        outcome = panel_.Switch(operation, relay, SwitchSource::Mqtt);
    }
    const std::string what = command.kind == MqttCommand::Kind::Pulse
                                 ? "pulse of " + std::to_string(command.pulse.count()) + " ms"
                                 : Word(command.kind);
    if (outcome.failure == PanelControl::Failure::None) {
        qCInfo(lcMqtt, "relay %d %s: mqtt command", command.relay, what.c_str());
        // The file follows without anyone waiting; a store that fails is said here, as a bus
        // caller would hear it.
        if (outcome.store != 0)
            panel_.WhenStored(outcome.store, [relay = command.relay](const std::string& failure) {
                if (!failure.empty())
                    qCWarning(lcMqtt, "relay %d: mqtt command switched, but %s", relay,
                              failure.c_str());
            });
    } else
        qCWarning(lcMqtt, "relay %d %s: mqtt command failed: %s", command.relay, what.c_str(),
                  outcome.message.c_str());
    // Whatever happened, the topic says the truth again: after a refusal nothing changed, and
    // a command's sender may have shown its wish already.
    PublishRelay(command.relay);
}

bool MqttBridge::Publish(const std::string& topic, const QByteArray& payload) {
    return client_ && client_->Publish(topic, payload, true);
}

void MqttBridge::PublishRelay(int relay) {
    const PanelState& state = panel_.State();
    // Before the first refresh the board has been sent nothing: there is no state to tell.
    if (!state.relaysShown)
        return;
    Publish(settings_.topic + "/relay/" + std::to_string(relay), OnOff(state.IsOn(relay)));
}

void MqttBridge::PublishLink() {
    const bool open = panel_.State().linkOpen;
    if (Publish(settings_.topic + "/link",
                open ? QByteArrayLiteral("open") : QByteArrayLiteral("closed")))
        publishedLink_ = open;
}

void MqttBridge::PublishAll() {
    const PanelState& state = panel_.State();
    Publish(settings_.topic + "/availability", QByteArrayLiteral("online"));
    PublishLink();
    if (state.relaysShown) {
        for (int relay = 1; relay <= RelayCount; ++relay)
            PublishRelay(relay);
        publishedRelays_ = state.relays;
    }
    if (!settings_.discovery.empty())
        for (int relay = 1; relay <= RelayCount; ++relay) {
            const MqttDiscoveryItem item =
                MqttSwitchConfig(device_, relay, state.names[static_cast<std::size_t>(relay)]);
            Publish(item.topic, item.payload);
        }
}

void MqttBridge::PublishChanges() {
    if (!status_.connected)
        return;
    const PanelState& state = panel_.State();
    if (publishedLink_ != state.linkOpen)
        PublishLink();
    if (!state.relaysShown || publishedRelays_ == state.relays)
        return;
    for (int relay = 1; relay <= RelayCount; ++relay)
        if (!publishedRelays_ ||
            state.IsOn(relay) != ((*publishedRelays_ >> (relay - 1) & 1U) != 0))
            PublishRelay(relay);
    publishedRelays_ = state.relays;
}

} // namespace tolvik
