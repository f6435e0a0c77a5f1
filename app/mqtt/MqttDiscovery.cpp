// SPDX-License-Identifier: MIT
#include "app/mqtt/MqttDiscovery.h"

#include "app/Version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolvik {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

std::string MqttNodeId(const std::string& panelKey) {
    return "tolvik_" + panelKey;
}

MqttDiscoveryItem MqttSwitchConfig(const MqttDevice& device, int relay, const std::string& name) {
    const std::string relayTopic = device.baseTopic + "/relay/" + std::to_string(relay);
    const QJsonObject deviceObject{
        {QStringLiteral("identifiers"), QJsonArray{Q(device.node)}},
        {QStringLiteral("name"), Q("TOLVIK relay board on " + device.port)},
        {QStringLiteral("model"), QStringLiteral("Eight-relay board")},
        {QStringLiteral("sw_version"), QString::fromLatin1(Version)},
    };
    const QJsonObject config{
        {QStringLiteral("name"), Q(name.empty() ? "Rele " + std::to_string(relay) : name)},
        {QStringLiteral("unique_id"), Q(device.node + "_relay" + std::to_string(relay))},
        {QStringLiteral("command_topic"), Q(relayTopic + "/set")},
        {QStringLiteral("state_topic"), Q(relayTopic)},
        {QStringLiteral("availability_topic"), Q(device.baseTopic + "/availability")},
        {QStringLiteral("payload_on"), QStringLiteral("ON")},
        {QStringLiteral("payload_off"), QStringLiteral("OFF")},
        {QStringLiteral("device"), deviceObject},
    };
    return {device.prefix + "/switch/" + device.node + "/relay" + std::to_string(relay) + "/config",
            QJsonDocument(config).toJson(QJsonDocument::Compact)};
}

} // namespace tolvik
