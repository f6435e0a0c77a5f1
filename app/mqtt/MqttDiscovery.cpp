// SPDX-License-Identifier: MIT
#include "app/mqtt/MqttDiscovery.h"

#include "app/Version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdio>

namespace tolvik {

namespace {

std::string IdSafe(const std::string& text) {
    std::string safe;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    return safe;
}

// FNV-1a: stable across runs and builds, unlike std::hash.
std::uint32_t Digest(const std::string& text) {
    std::uint32_t hash = 2166136261U;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619U;
    }
    return hash;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

std::string MqttNodeId(const std::string& hostName, const std::filesystem::path& settingsFile) {
    char digest[9];
    std::snprintf(digest, sizeof digest, "%08x",
                  Digest(std::filesystem::absolute(settingsFile).lexically_normal().string()));
    return "tolvik_" + IdSafe(hostName) + "_" + digest;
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
