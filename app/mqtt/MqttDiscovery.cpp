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

// Builds the ids, topics and JSON by which Home Assistant finds the panel, and returns them as
// items without publishing anything. MqttDeviceConfig gathers all components of the panel into one
// payload, while MqttRetiredSwitchConfigs gives empty payloads for the older topics, one per
// relay. The node id ties the parts together: it stands in the config topic, the device's
// identifiers and each unique_id, so a changed node shows up as a new device with new entities.
std::string IdSafe(const std::string& text) {
    std::string safe;
    for (const char c : text) {
        // Plain byte ranges, so the locale has no say. Each byte of a UTF-8 letter is replaced by
        // itself: "café" ends in two underscores, as "caf__".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    return safe;
}

// FNV-1a: stable across runs and builds, unlike std::hash.
std::uint32_t Digest(const std::string& text) {
    // The start value is also the digest of an empty text. Unsigned 32-bit arithmetic wraps by
    // definition, which the multiplication below relies on.
    std::uint32_t hash = 2166136261U;
    for (const char c : text) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed, and the
        // digest would differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619U;
    }
    return hash;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The word is joined as given, so a space has to come with it: "Relay " and 3 make "Relay 3",
// "relay" and 3 make "relay3".
std::string Numbered(const char* word, int relay) {
    std::string text = word;
    text += std::to_string(relay);
    return text;
}

QJsonObject Availability(const std::string& topic, const char* available,
                         const char* notAvailable) {
    return {{QStringLiteral("topic"), Q(topic)},
            {QStringLiteral("payload_available"), QString::fromLatin1(available)},
            {QStringLiteral("payload_not_available"), QString::fromLatin1(notAvailable)}};
}

} // namespace

// The key goes in unchanged, without IdSafe, so it must already suit a topic level and an id.
std::string MqttNodeId(const std::string& panelKey) {
    return "tolvik_" + panelKey;
}

// The path is made absolute and its dots are folded before hashing, so "x/../a.ini" and "a.ini"
// give the same id from the same working directory. Symbolic links are not resolved. The id must
// keep this exact form, or it no longer matches the topics it is meant to clear.
std::string MqttHostNodeId(const std::string& hostName, const std::filesystem::path& settingsFile) {
    // Eight hex digits and the terminating null; the format pads with zeros, so the digest has the
    // same width for any path.
    char digest[9];
    std::snprintf(digest, sizeof digest, "%08x",
                  Digest(std::filesystem::absolute(settingsFile).lexically_normal().string()));
    return "tolvik_" + IdSafe(hostName) + "_" + digest;
}

std::string MqttDeviceName(const MqttDevice& device) {
    if (!device.board.empty())
        return device.board;
    // For "/dev/ttyUSB0" the last slash is at 4 and the name starts at 5. A port without a slash
    // is used whole.
    const std::size_t slash = device.port.find_last_of('/');
    return slash == std::string::npos ? device.port : device.port.substr(slash + 1);
}

std::string MqttDeviceConfigTopic(const std::string& prefix, const std::string& node) {
    return prefix + "/device/" + node + "/config";
}

MqttDiscoveryItem MqttDeviceConfig(const MqttDevice& device, const RelayNames& names,
                                   const PulseButtons& pulses) {
    const std::string& base = device.baseTopic;
    // Used twice below: alone for the link sensor, and together with the link's state for the
    // device.
    const QJsonObject brokerAvailability =
        Availability(base + "/availability", "online", "offline");
    QJsonObject components;
    for (int relay = 1; relay <= RelayCount; ++relay) {
        // Names and pulses are indexed by the relay number itself, not by the number less one.
        const auto at = static_cast<std::size_t>(relay);
        const std::string relayTopic = base + "/relay/" + std::to_string(relay);
        const std::string name = names.at(at).empty() ? Numbered("Relay ", relay) : names.at(at);
        // The id is built from the number and never from the name, so renaming a relay changes its
        // label but keeps its unique_id, and Home Assistant sees the same entity.
        const std::string id = Numbered("relay", relay);
        components.insert(Q(id), QJsonObject{
                                     {QStringLiteral("p"), QStringLiteral("switch")},
                                     {QStringLiteral("name"), Q(name)},
                                     {QStringLiteral("unique_id"), Q(device.node + "_" + id)},
                                     {QStringLiteral("command_topic"), Q(relayTopic + "/set")},
                                     {QStringLiteral("state_topic"), Q(relayTopic)},
                                     {QStringLiteral("payload_on"), QStringLiteral("ON")},
                                     {QStringLiteral("payload_off"), QStringLiteral("OFF")},
                                 });
        // No pulse length means no button; the switch above has already been added.
        if (pulses.at(at).count() <= 0)
            continue;
        // The button shares the switch's command topic and differs only in payload. A pulse of 500
        // ms sends "PULSE 500", the form ParseMqttCommand reads, so the two must change together.
        components.insert(Q(id + "_pulse"),
                          QJsonObject{
                              {QStringLiteral("p"), QStringLiteral("button")},
                              {QStringLiteral("name"), Q(name + " pulse")},
                              {QStringLiteral("unique_id"), Q(device.node + "_" + id + "_pulse")},
                              {QStringLiteral("command_topic"), Q(relayTopic + "/set")},
                              {QStringLiteral("payload_press"),
                               Q("PULSE " + std::to_string(pulses.at(at).count()))},
                          });
    }
    // The link's own state stays readable while it is closed: only the panel's availability.
    components.insert(QStringLiteral("link"),
                      QJsonObject{
                          {QStringLiteral("p"), QStringLiteral("binary_sensor")},
                          {QStringLiteral("name"), QStringLiteral("Serial link")},
                          {QStringLiteral("unique_id"), Q(device.node + "_link")},
                          {QStringLiteral("device_class"), QStringLiteral("connectivity")},
                          {QStringLiteral("entity_category"), QStringLiteral("diagnostic")},
                          {QStringLiteral("state_topic"), Q(base + "/link")},
                          {QStringLiteral("payload_on"), QStringLiteral("open")},
                          {QStringLiteral("payload_off"), QStringLiteral("closed")},
                          {QStringLiteral("availability"), QJsonArray{brokerAvailability}},
                      });
    // Availability and qos at this level are shared by the components. The link sensor carries its
    // own availability list in place of the shared one; with a single entry in it, the mode "all"
    // asks for nothing more.
    const QJsonObject config{
        {QStringLiteral("dev"),
         QJsonObject{
             {QStringLiteral("identifiers"), QJsonArray{Q(device.node)}},
             {QStringLiteral("name"), Q(MqttDeviceName(device))},
             {QStringLiteral("manufacturer"), QStringLiteral("TOLVIK")},
             {QStringLiteral("model"), QStringLiteral("Eight-relay board")},
             {QStringLiteral("sw_version"), QString::fromLatin1(Version)},
         }},
        {QStringLiteral("o"),
         QJsonObject{
             {QStringLiteral("name"), QStringLiteral("TOLVIK")},
             {QStringLiteral("sw_version"), QString::fromLatin1(Version)},
         }},
        // Both needed: the panel on the broker (its last will says when it is gone) and the
        // board on its port. A link left "open" by a killed panel is outvoted by the will.
        {QStringLiteral("availability"),
         QJsonArray{brokerAvailability, Availability(base + "/link", "open", "closed")}},
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
        {QStringLiteral("qos"), 1},
        {QStringLiteral("cmps"), components},
    };
    // QJsonObject keeps its keys sorted, so the order of insertion above does not affect the text,
    // and equal input gives equal bytes.
    return {MqttDeviceConfigTopic(device.prefix, device.node),
            QJsonDocument(config).toJson(QJsonDocument::Compact)};
}

std::vector<MqttDiscoveryItem> MqttRetiredSwitchConfigs(const std::string& prefix,
                                                        const std::string& node) {
    std::vector<MqttDiscoveryItem> items;
    // Goes through the relay numbers without knowing which were ever published; emptying a topic
    // that holds nothing changes nothing. With prefix "ha" and node "n", relay 1 gives
    // "ha/switch/n/relay1/config".
    for (int relay = 1; relay <= RelayCount; ++relay) {
        std::string topic = prefix;
        topic.append("/switch/").append(node).append("/");
        topic.append(Numbered("relay", relay)).append("/config");
        items.push_back({topic, QByteArray()});
    }
    return items;
}

} // namespace tolvik
