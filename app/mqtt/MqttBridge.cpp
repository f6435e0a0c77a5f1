// SPDX-License-Identifier: MIT
#include "app/mqtt/MqttBridge.h"

#include "app/control/Panel.h"
#include "app/control/PulseLimits.h"
#include "app/log/LogCategories.h"
#include "app/mqtt/MqttClient.h"
#include "app/text/SafeText.h"
#include "relays/RelayCommand.h"
#include "settings/PanelKey.h"
#include "settings/ini/IniFile.h"
#include "settings/mqtt/SecretFile.h"

#include <climits>
#include <set>
#include <unistd.h>
#include <variant>

namespace tolvik {

namespace {

// Commands waiting for the panel at most: a burst far beyond what a person or Home Assistant
// sends goes through whole; a flood beyond it is dropped and said, never held in memory.
constexpr std::size_t CommandBacklog = 25000;
// Room for an owner claim on the watching connection.
constexpr std::size_t ClaimPayloadLimit = 1024;
// What waits on the watching connection at most: it hears only the few topics under T/+.
constexpr std::size_t WatchBacklog = 1000;
// How long the retained owner may take to come: a broker that never echoes our marker (an
// ACL) must not keep the panel off it.
constexpr std::chrono::seconds OwnerReadLimit{3};
// How often a panel kept off by another's claim looks again whether that one is gone.
constexpr std::chrono::seconds OwnerRetry{5};
// How long discovery waits for the board's first states after a connect.
constexpr std::chrono::seconds DiscoveryPatience{3};
// Home Assistant's own prefix: where discovery is cleared when Discovery= names none.
constexpr const char* DefaultDiscoveryPrefix = "homeassistant";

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
        const IniFile file(settingsFile);
        if (!NamesMqttHost(file))
            return std::nullopt;
        std::optional<MqttSettings> settings =
            LoadMqttSettings(file, HostName(), board, KeyOf(settingsFile));
        if (settings)
            settings->pulseButtons =
                LoadPulseButtons(file, settingsFile, {ShortestPulse, LongestPulse});
        return settings;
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
    : QObject(parent), panel_(panel), settings_(std::move(settings)), hostName_(HostName()) {
    hostNode_ = MqttHostNodeId(hostName_, settingsFile);
    device_ = {.prefix = settings_.discovery,
               .node = MqttNodeId(KeyOf(settingsFile)),
               .baseTopic = settings_.topic,
               .port = panel_.State().port,
               .board = board};
    status_ = {.connected = false,
               .broker = settings_.host + ":" + std::to_string(settings_.port),
               .topic = settings_.topic,
               .reason = "connecting"};
    readLimit_.setSingleShot(true);
    readLimit_.setInterval(OwnerReadLimit);
    connect(&readLimit_, &QTimer::timeout, this, &MqttBridge::Decide);
    discoveryLimit_.setSingleShot(true);
    discoveryLimit_.setInterval(DiscoveryPatience);
    connect(&discoveryLimit_, &QTimer::timeout, this, [this] {
        if (discoveryDue_ && claim_ == Claim::Owned)
            PublishDiscovery();
    });
    tryAgain_.setSingleShot(true);
    tryAgain_.setInterval(OwnerRetry);
    connect(&tryAgain_, &QTimer::timeout, this, &MqttBridge::StartClient);
    connect(&panel_, &Panel::Changed, this, &MqttBridge::PublishChanges);
    if (!settings_.problem.empty()) {
        StayOff(settingsFile.string() + ": " + settings_.problem);
        return;
    }
    StartClient();
    ShowStatus();
}

void MqttBridge::StartClient() {
    std::string password;
    if (!settings_.passwordFile.empty()) {
        const SecretRead read = ReadSecretFile(settings_.passwordFile);
        if (!read.problem.empty()) {
            StayOff(read.problem);
            return;
        }
        password = read.secret;
    }
    password_ = password;
    claim_ = Claim::Reading;
    owner_.reset();
    ownerAvailability_.clear();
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
}

MqttBridge::~MqttBridge() {
    if (client_ && status_.connected && claim_ == Claim::Owned) {
        client_->Farewell(settings_.topic + "/availability", QByteArrayLiteral("offline"));
        qCInfo(lcMqtt, "disconnecting from %s: the panel ends", status_.broker.c_str());
    }
    watch_.reset();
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
    lastLoss_.Forget();
    refusedEarly_.clear();
    claim_ = Claim::Reading;
    owner_.reset();
    ownerAvailability_.clear();
    readLimit_.start();
    StartWatch();
}

// The topic's owner is read, and watched while we own it, on a connection of its own that
// hears T/+ only (claim, availability, marker, link): one subscription to T/# would bring
// every state we publish back to us, doubling what the command backlog carries. Its last
// will empties the marker topic, which holds nothing.
void MqttBridge::StartWatch() {
    MqttClient::Options options{
        .host = settings_.host,
        .port = settings_.port,
        .clientId = device_.node + "-owner",
        .user = settings_.user,
        .password = password_,
        .caFile = settings_.caFile,
        .willTopic = settings_.topic + "/probe",
        .willPayload = QByteArray(),
        .subscription = settings_.topic + "/+",
        .payloadLimit = ClaimPayloadLimit,
        .backlogLimit = WatchBacklog,
    };
    watch_ = std::make_unique<MqttClient>(std::move(options));
    connect(watch_.get(), &MqttClient::Connected, this, [this] {
        // The broker sends what it retains for the subscription before anything published
        // after it: our marker coming back says the owner's claim, if any, has come.
        if (claim_ == Claim::Reading)
            watch_->Publish(settings_.topic + "/probe", QByteArray::fromStdString(device_.node),
                            false);
    });
    connect(watch_.get(), &MqttClient::Message, this,
            [this](const QString& topic, const QByteArray& payload, bool retained) {
                OnTopicMessage(topic.toStdString(), payload, retained);
            });
}

void MqttBridge::Decide() {
    readLimit_.stop();
    if (claim_ != Claim::Reading || !client_)
        return;
    if (owner_ && owner_->node != device_.node && ownerAvailability_ == "online") {
        Yield(*owner_);
        return;
    }
    TakeTopic();
}

void MqttBridge::TakeTopic() {
    claim_ = Claim::Owned;
    inUse_.Forget();
    status_.connected = true;
    status_.reason.clear();
    if (owner_ && owner_->node != device_.node) {
        qCInfo(lcMqtt, "%s was used by %s on %s, which is offline: this panel takes it over",
               settings_.topic.c_str(), owner_->node.c_str(), owner_->host.c_str());
        // Its Home Assistant device would stand beside ours on the same topics.
        if (IsDeviceConfigOf(owner_->discovery, owner_->node))
            Publish(owner_->discovery, QByteArray());
    }
    PublishClaim();
    PublishAll();
    if (!refusedEarly_.empty())
        status_.reason = refusedEarly_;
    else if (settings_.discovery.empty())
        status_.reason = "Home Assistant discovery is off (Discovery= in [Mqtt]); what this "
                         "panel published there is removed";
    qCInfo(lcMqtt, "%s", status_.Described().c_str());
    ShowStatus();
}

void MqttBridge::Yield(const MqttOwner& owner) {
    // Taken and lost to a panel that claimed at the same time: our device goes from Home
    // Assistant again, the other's stays.
    if (claim_ == Claim::Owned && !settings_.discovery.empty())
        Publish(MqttDeviceConfigTopic(device_.prefix, device_.node), QByteArray());
    claim_ = Claim::Yielded;
    status_.connected = false;
    status_.reason = "Topic " + settings_.topic + " is in use by another panel (" + owner.node +
                     " on " + owner.host + "); give this board its own Topic in [Mqtt]";
    if (inUse_.IsNew(status_.reason))
        qCWarning(lcMqtt, "%s; MQTT stays off, looking again every %llds", status_.reason.c_str(),
                  static_cast<long long>(OwnerRetry.count()));
    ShowStatus();
    // Off the broker: a client that stays has a last will that would say "offline" for the
    // other panel. Not from inside the client's own signal, hence queued.
    QMetaObject::invokeMethod(
        this,
        [this] {
            watch_.reset();
            client_.reset();
            tryAgain_.start();
        },
        Qt::QueuedConnection);
}

void MqttBridge::PublishClaim() {
    const std::string discovery = settings_.discovery.empty()
                                      ? std::string()
                                      : MqttDeviceConfigTopic(device_.prefix, device_.node);
    Publish(settings_.topic + "/owner",
            MqttOwnerClaim({.node = device_.node, .host = hostName_, .discovery = discovery}));
}

void MqttBridge::OnRefused(const QString& what) {
    const std::string refused = what.toStdString();
    // Before the claim (the subscription's refusal comes then): said once the topic is ours.
    if (claim_ == Claim::Reading) {
        refusedEarly_ = refused;
        return;
    }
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
    claim_ = Claim::Reading;
    readLimit_.stop();
    watch_.reset(); // a new one with the next connect
    publishedRelays_.reset();
    publishedLink_.reset();
    publishedNames_.reset();
    discoveryDue_ = false;
    discoveryLimit_.stop();
    if (wasConnected)
        qCWarning(lcMqtt, "lost the connection to %s: %s; connecting again", status_.broker.c_str(),
                  reason.c_str());
    else if (news)
        qCWarning(lcMqtt, "cannot connect to %s: %s; trying again", status_.broker.c_str(),
                  reason.c_str());
    ShowStatus();
}

void MqttBridge::OnMessage(const QString& topic, const QByteArray& payload, bool retained) {
    const std::string name = topic.toStdString();
    // Commands are for the topic's owner only: before the claim they are nobody's. A retained
    // one is stale whoever owns the topic, and the parser says so.
    if (claim_ != Claim::Owned && !retained) {
        ignored_.Ignored("a command on " + SafeUtf8(name) + " before this panel took the topic");
        return;
    }
    const auto parsed = ParseMqttCommand(
        settings_.topic, name, std::string_view(payload.constData(), payload.size()), retained);
    if (const auto* ignored = std::get_if<MqttIgnored>(&parsed)) {
        ignored_.Ignored(ignored->why);
        return;
    }
    Run(std::get<MqttCommand>(parsed));
}

void MqttBridge::OnTopicMessage(const std::string& topic, const QByteArray& payload,
                                bool retained) {
    const std::string& base = settings_.topic;
    if (topic == base + "/probe" && payload == QByteArray::fromStdString(device_.node)) {
        Decide();
    } else if (topic == base + "/owner") {
        const std::optional<MqttOwner> claim = ReadMqttOwnerClaim(payload);
        if (claim_ == Claim::Reading && retained) {
            owner_ = claim;
        } else if (claim_ == Claim::Owned && claim && claim->node != device_.node) {
            // Two panels that read at once: the smaller node id keeps the topic.
            if (claim->node < device_.node)
                Yield(*claim);
            else
                PublishClaim();
        }
    } else if (topic == base + "/availability") {
        if (claim_ == Claim::Reading && retained)
            ownerAvailability_ = payload.toStdString();
        // Another panel's last will (one killed while it looked) says nothing of this one.
        else if (claim_ == Claim::Owned && !retained && payload == "offline")
            Publish(base + "/availability", QByteArrayLiteral("online"));
    }
    // The rest is what this panel published itself, coming back.
}

// Only a device config of a panel's own node is ever cleared on a claim's word: a claim is
// anyone's to write, the topics it names are not.
bool MqttBridge::IsDeviceConfigOf(const std::string& topic, const std::string& node) {
    return node.starts_with("tolvik_") && topic.ends_with("/device/" + node + "/config");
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
    ClearRetiredDiscovery();
    // Home Assistant reads the states before the entities, so none shows "unknown" first;
    // a board that does not come soon leaves them unknown rather than the device unseen.
    if (state.relaysShown || settings_.discovery.empty()) {
        PublishDiscovery();
    } else {
        discoveryDue_ = true;
        discoveryLimit_.start();
    }
}

void MqttBridge::PublishDiscovery() {
    const PanelState& state = panel_.State();
    discoveryDue_ = false;
    discoveryLimit_.stop();
    publishedNames_ = state.names;
    if (settings_.discovery.empty())
        return;
    const MqttDiscoveryItem config = MqttDeviceConfig(device_, state.names, settings_.pulseButtons);
    Publish(config.topic, config.payload);
}

// What this panel published before and publishes no more: the per-entity configs of
// earlier versions (under their host-based node id), and the device config of a prefix it
// left or of discovery turned off (its own last claim names the one it published). Empty
// retained messages remove them from Home Assistant and the broker; where nothing was kept
// they change nothing.
void MqttBridge::ClearRetiredDiscovery() {
    const bool on = !settings_.discovery.empty();
    const std::string prefix = on ? settings_.discovery : std::string(DefaultDiscoveryPrefix);
    std::set<std::string> retired;
    for (const MqttDiscoveryItem& item : MqttRetiredSwitchConfigs(prefix, hostNode_))
        retired.insert(item.topic);
    if (!on)
        retired.insert(MqttDeviceConfigTopic(prefix, device_.node));
    if (owner_ && owner_->node == device_.node && IsDeviceConfigOf(owner_->discovery, device_.node))
        retired.insert(owner_->discovery);
    if (on)
        retired.erase(MqttDeviceConfigTopic(prefix, device_.node));
    for (const std::string& topic : retired)
        Publish(topic, QByteArray());
}

void MqttBridge::PublishChanges() {
    if (!status_.connected || claim_ != Claim::Owned)
        return;
    const PanelState& state = panel_.State();
    // The link first: availability in Home Assistant follows it.
    if (publishedLink_ != state.linkOpen)
        PublishLink();
    if (state.relaysShown && publishedRelays_ != state.relays) {
        for (int relay = 1; relay <= RelayCount; ++relay)
            if (!publishedRelays_ ||
                state.IsOn(relay) != ((*publishedRelays_ >> (relay - 1) & 1U) != 0))
                PublishRelay(relay);
        publishedRelays_ = state.relays;
    }
    // Names changed at a reload reach Home Assistant; a config held for the states goes now.
    if ((discoveryDue_ && state.relaysShown) || (!discoveryDue_ && publishedNames_ != state.names))
        PublishDiscovery();
}

} // namespace tolvik
