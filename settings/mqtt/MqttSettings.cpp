// SPDX-License-Identifier: MIT
#include "settings/mqtt/MqttSettings.h"

#include "settings/SettingsKeys.h"

#include <charconv>
#include <cstdio>

namespace tolvik {

namespace {

// Builds the MQTT settings from the store: a missing host ends the load with nothing, and
// otherwise defaults are filled in for the port and the topic before the texts are checked. A bad
// value does not stop the load; it is described in the settings' problem, which the caller has to
// look at before using them. The checks run in a fixed order, port, then text, then wildcards, and
// the first problem found is the one kept.
std::string Read(const SettingsStore& store, const SettingsKey& key) {
    return store.ReadString(key.section, key.name, key.fallback);
}

// A port number in 1..65535, decimal only: a broker's port is not written in hexadecimal.
std::optional<int> PortNumber(const std::string& text) {
    int number = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading blank or '+', and stop shows where it ended: "1883x" stops
    // before the x and is refused. Empty text and overflow come back as an error.
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || stop != end || number < 1 || number > 65535)
        return std::nullopt;
    return number;
}

// What keeps text out of a topic, as MQTT and the library see it: a NUL, which would cut it,
// a control character, or bytes that are not UTF-8; empty when nothing does.
std::string TopicTextProblem(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The high bits of the lead byte tell the length of the sequence. A continuation byte
        // (0x80 to 0xbf) in this place matches none of them and gives 0.
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xe0) == 0xc0 ? 2
                                   : (lead & 0xf0) == 0xe0 ? 3
                                   : (lead & 0xf8) == 0xf0 ? 4
                                                           : 0;
        if (length == 0 || at + length > text.size())
            return "is not valid UTF-8";
        // The mask drops the length bits: 0x1f for two bytes, 0x0f for three, 0x07 for four. For
        // C3 A9, 0xc3 leaves 3, and 3 << 6 | 0x29 is U+00E9.
        char32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t next = 1; next < length; ++next) {
            const auto part = static_cast<unsigned char>(text[at + next]);
            if ((part & 0xc0) != 0x80)
                return "is not valid UTF-8";
            code = code << 6 | (part & 0x3f);
        }
        // The smallest code that needs each length, indexed by it. A longer form than needed is
        // refused: C0 80 decodes to 0, below 0x80, so it cannot pass as a NUL in disguise.
        constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Besides surrogates this refuses the noncharacters; the last mask matches the final two
        // codes of every plane, such as U+FFFE and U+1FFFF.
        if (code < Smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ||
            (code >= 0xfdd0 && code <= 0xfdef) || (code & 0xfffe) == 0xfffe)
            return "is not valid UTF-8";
        if (code == 0)
            return "holds a NUL character";
        if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) {
            char byte[16] = {};
            std::snprintf(byte, sizeof byte, "U+%04X", static_cast<unsigned>(code));
            return std::string("holds a control character (") + byte + ")";
        }
        at += length;
    }
    return {};
}

} // namespace

std::string TopicLevelSafe(const std::string& text) {
    std::string safe = text;
    for (char& c : safe) {
        // Unsigned, so that the bytes of a multi-byte UTF-8 character, 0x80 and up, do not compare
        // as below the blank and stay as they are.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '+' || c == '#' || byte <= ' ' || byte == 0x7f)
            c = '_';
    }
    return safe;
}

bool NamesMqttHost(const SettingsStore& store) {
    return !Read(store, keys::MqttHost).empty();
}

std::optional<MqttSettings> LoadMqttSettings(const SettingsStore& store,
                                             const std::string& hostName, const std::string& board,
                                             const std::string& panelKey) {
    MqttSettings settings;
    settings.host = Read(store, keys::MqttHost);
    if (settings.host.empty())
        return std::nullopt;
    settings.user = Read(store, keys::MqttUser);
    settings.passwordFile = Read(store, keys::MqttPasswordFile);
    settings.caFile = Read(store, keys::MqttCaFile);
    // Whole: a NUL would otherwise cut them into another topic without a word.
    settings.discovery = store.ReadWholeString(
        keys::MqttDiscovery.section, keys::MqttDiscovery.name, keys::MqttDiscovery.fallback);

    const std::string port = Read(store, keys::MqttPort);
    // The default follows caFile, so that has to be read before; a valid Port overrides it, with
    // or without TLS.
    settings.port = settings.caFile.empty() ? MqttPlainPort : MqttTlsPort;
    if (!port.empty()) {
        if (const std::optional<int> number = PortNumber(port))
            settings.port = *number;
        else
            settings.problem = "Port=" + port + " in [Mqtt] is not a port number (1 to 65535)";
    }

    settings.topic = store.ReadWholeString(keys::MqttTopic.section, keys::MqttTopic.name,
                                           keys::MqttTopic.fallback);
    // Only the label is made safe, so the '/' after "tolvik" remains. Board "Relay 1" with key
    // "0123456789" gives tolvik/Relay_1-01234567.
    if (settings.topic.empty()) {
        std::string label = board.empty() ? hostName : board;
        label += '-';
        label += panelKey.substr(0, 8);
        settings.topic = "tolvik/" + TopicLevelSafe(label);
    }
    // Topics are built on this base, so "home/relay//" becomes "home/relay". The size test keeps a
    // lone "/" from becoming empty.
    while (settings.topic.size() > 1 && settings.topic.back() == '/')
        settings.topic.pop_back();
    for (const auto& [key, text] :
         {std::pair{"Topic", settings.topic}, std::pair{"Discovery", settings.discovery}}) {
        const std::string wrong = TopicTextProblem(text);
        if (settings.problem.empty() && !wrong.empty())
            settings.problem = std::string(key) + " in [Mqtt] " + wrong +
                               "; write it in printable UTF-8 characters only";
    }
    // Reached with no problem only after both texts passed the check above, so the topic quoted in
    // the message holds no control characters.
    if (settings.problem.empty() && settings.topic.find_first_of("+#") != std::string::npos)
        settings.problem = "Topic=" + settings.topic +
                           " in [Mqtt] holds a wildcard ('+' or '#'); name a plain topic";
    if (settings.problem.empty() && settings.discovery.find_first_of("+#") != std::string::npos)
        settings.problem = "Discovery=" + settings.discovery +
                           " in [Mqtt] holds a wildcard ('+' or '#'); name a plain prefix";
    return settings;
}

} // namespace tolvik
