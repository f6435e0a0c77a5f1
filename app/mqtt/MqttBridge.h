// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/MqttStatus.h"
#include "app/mqtt/MqttCommand.h"
#include "app/mqtt/MqttDiscovery.h"
#include "app/mqtt/MqttIgnoredLog.h"
#include "app/mqtt/MqttOwner.h"
#include "logging/ReportOnce.h"
#include "settings/mqtt/MqttSettings.h"

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>

namespace tolvik {

class MqttClient;
class Panel;

// The panel on an MQTT broker: a face like the window and the bus. It publishes what the
// panel announces (relays, link, availability, and Home Assistant's discovery) and runs the
// commands that arrive on <topic>/relay/<n>/set through the panel's own operations. After
// every connect it publishes everything again, once, so a broker that kept nothing knows it
// all: availability, link and relays first, then discovery.
//
// A topic has one panel: at each connect the bridge reads the retained <topic>/owner and
// <topic>/availability first, on a second connection that hears <topic>/+ (a message of its
// own coming back marks that the retained ones are all in). Another panel's claim with "online"
// beside it keeps this one off the broker, trying again now and then; a dead owner's topic is taken
// over. Only then does it claim the topic (retained, its node id and host) and act on commands.
class MqttBridge : public QObject {
    Q_OBJECT
public:
    // `board` is the board's name, empty for an unnamed board.
    MqttBridge(Panel& panel, MqttSettings settings, const std::filesystem::path& settingsFile,
               const std::string& board, QObject* parent = nullptr);
    // Publishes "offline" when connected, then ends the connection.
    ~MqttBridge() override;
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    const MqttSettings& Settings() const { return settings_; }
    bool Connected() const { return status_.connected; }

private:
    // Where the bridge is with the topic's ownership since the connect.
    enum class Claim { Reading, Owned, Yielded };

    void StartClient();
    void StartWatch();
    void StayOff(const std::string& why);
    void OnConnected();
    void OnTopicMessage(const std::string& topic, const QByteArray& payload, bool retained);
    void Decide();
    void TakeTopic();
    void Yield(const MqttOwner& owner);
    void PublishClaim();
    void PublishDiscovery();
    void ClearRetiredDiscovery();
    void OnLost(const QString& why);
    void OnRefused(const QString& what);
    void OnMessage(const QString& topic, const QByteArray& payload, bool retained);
    void OnTooLong(const QString& topic, qint64 bytes);
    static bool IsDeviceConfigOf(const std::string& topic, const std::string& node);
    void OnDropped(qint64 messages);
    void Run(const MqttCommand& command);
    void PublishAll();
    void PublishChanges();
    void PublishRelay(int relay);
    void PublishLink();
    bool Publish(const std::string& topic, const QByteArray& payload);
    void ShowStatus();

    Panel& panel_;
    MqttSettings settings_;
    std::string hostName_;
    std::string hostNode_; // the node id earlier versions used, to clear what they published
    MqttDevice device_;
    Claim claim_ = Claim::Reading;
    std::optional<MqttOwner> owner_; // the retained claim read at the connect
    std::string ownerAvailability_;
    std::string refusedEarly_; // what the broker refused before the claim  // the retained
                               // availability read at the connect
    QTimer readLimit_;         // a broker that never echoes: the claim goes ahead
    QTimer tryAgain_;
    bool discoveryDue_ = false; // held for the board's first states
    QTimer discoveryLimit_; // a board that does not come: discovery all the same          // after
                            // yielding, the next look at the owner
    std::string password_;
    std::unique_ptr<MqttClient> client_;
    std::unique_ptr<MqttClient> watch_; // the topic's owner, read and watched
    MqttStatus status_;
    MqttIgnoredLog ignored_;
    ReportOnce<std::string> lastLoss_; // said once until it changes, not at every retry
    ReportOnce<std::string> inUse_;    // the other panel's claim, said once until we own it
    std::optional<std::uint8_t> publishedRelays_;
    std::optional<bool> publishedLink_;
    std::optional<RelayNames> publishedNames_;
};

// The bridge the settings file's [Mqtt] asks for, or nothing when it names no Host (then
// nothing of MQTT is loaded or started at all).
std::unique_ptr<MqttBridge> MqttBridgeFor(Panel& panel, const std::filesystem::path& settingsFile,
                                          const std::string& board);

// After the settings file changed (a reload): the bridge it now asks for. A connected bridge
// whose settings stay the same is kept, so the broker sees no "offline" for nothing; any other
// is ended (saying "offline") and made anew from the file.
void ReloadMqttBridge(std::unique_ptr<MqttBridge>& bridge, Panel& panel,
                      const std::filesystem::path& settingsFile, const std::string& board);

} // namespace tolvik
