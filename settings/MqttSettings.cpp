// SPDX-License-Identifier: MIT
#include "settings/MqttSettings.h"

#include "settings/SettingsKeys.h"

#include <charconv>

namespace tolvik {

namespace {

// Builds the MQTT settings from the store's text values, or nothing when no host is named. A value
// that can't be used doesn't stop the load: the settings come back with one message in `problem`,
// so a caller has to look at that field as well. Later checks run only while it is empty, so the
// first problem found is the one reported.
std::string Read(const SettingsStore& store, const SettingsKey& key) {
    return store.ReadString(key.section, key.name, key.fallback);
}

// A port number in 1..65535, decimal only: a broker's port is not written in hexadecimal.
std::optional<int> PortNumber(const std::string& text) {
    int number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // from_chars stops at the first character it can't use, so "1883x" parses as 1883 but leaves
    // stop short of end and is refused. Empty text and a number too big for int come back as an
    // error.
    if (error != std::errc() || stop != end || number < 1 || number > 65535)
        return std::nullopt;
    return number;
}

std::string LastPathPart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string TopicLevelSafe(const std::string& text) {
    std::string safe = text;
    for (char& c : safe) {
        // Compared unsigned, so the bytes of a UTF-8 letter (0x80 and up) are kept; as a signed
        // char they would be negative and count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '+' || c == '#' || byte <= ' ' || byte == 0x7f)
            c = '_';
    }
    return safe;
}

std::optional<MqttSettings> LoadMqttSettings(const SettingsStore& store,
                                             const std::string& hostName,
                                             const std::string& serialPort) {
    MqttSettings settings;
    settings.host = Read(store, keys::MqttHost);
    if (settings.host.empty())
        return std::nullopt;
    settings.user = Read(store, keys::MqttUser);
    settings.passwordFile = Read(store, keys::MqttPasswordFile);
    settings.caFile = Read(store, keys::MqttCaFile);
    settings.discovery = Read(store, keys::MqttDiscovery);

    const std::string port = Read(store, keys::MqttPort);
    // The default is set first, so a Port that can't be parsed leaves a usable number beside the
    // problem.
    settings.port = settings.caFile.empty() ? MqttPlainPort : MqttTlsPort;
    if (!port.empty()) {
        if (const std::optional<int> number = PortNumber(port))
            settings.port = *number;
        else
            settings.problem = "Port=" + port + " in [Mqtt] is not a port number (1 to 65535)";
    }

    // With no Topic, host "bench pc" and port "/dev/ttyUSB0" give "tolvik/bench_pc-ttyUSB0".
    settings.topic = Read(store, keys::MqttTopic);
    if (settings.topic.empty())
        settings.topic = "tolvik/" + TopicLevelSafe(hostName + "-" + LastPathPart(serialPort));
    // Trailing slashes go, "a/b//" becoming "a/b", but a topic of slashes alone keeps one and
    // never turns empty.
    while (settings.topic.size() > 1 && settings.topic.back() == '/')
        settings.topic.pop_back();
    if (settings.problem.empty() && settings.topic.find_first_of("+#") != std::string::npos)
        settings.problem = "Topic=" + settings.topic +
                           " in [Mqtt] holds a wildcard ('+' or '#'); name a plain topic";
    if (settings.problem.empty() && settings.discovery.find_first_of("+#") != std::string::npos)
        settings.problem = "Discovery=" + settings.discovery +
                           " in [Mqtt] holds a wildcard ('+' or '#'); name a plain prefix";
    return settings;
}

} // namespace tolvik
