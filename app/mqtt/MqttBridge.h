// SPDX-License-Identifier: MIT
#pragma once

#include "app/control/MqttStatus.h"
#include "app/mqtt/MqttCommand.h"
#include "app/mqtt/MqttDiscovery.h"
#include "app/mqtt/MqttIgnoredLog.h"
#include "logging/ReportOnce.h"
#include "settings/mqtt/MqttSettings.h"

#include <QObject>
#include <filesystem>
#include <memory>
#include <optional>

namespace tolvik {

class MqttClient;
class Panel;

// The panel on an MQTT broker: a face like the window and the bus. It publishes what the
// panel announces (relays, link, availability, and Home Assistant's discovery) and runs the
// commands that arrive on <topic>/relay/<n>/set through the panel's own operations. After
// every connect it publishes everything again, so a broker that kept nothing knows it all.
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
    void StayOff(const std::string& why);
    void OnConnected();
    void OnLost(const QString& why);
    void OnRefused(const QString& what);
    void OnMessage(const QString& topic, const QByteArray& payload, bool retained);
    void OnTooLong(const QString& topic, qint64 bytes);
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
    MqttDevice device_;
    std::unique_ptr<MqttClient> client_;
    MqttStatus status_;
    MqttIgnoredLog ignored_;
    ReportOnce<std::string> lastLoss_; // said once until it changes, not at every retry
    std::optional<std::uint8_t> publishedRelays_;
    std::optional<bool> publishedLink_;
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
