// SPDX-License-Identifier: MIT
#include "app/mqtt/MqttDiscovery.h"

#include "app/mqtt/MqttOwner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tolvik;

namespace {

// Checks the messages that announce the board to Home Assistant over MQTT, and the claim that says
// which panel owns a node. One device and its topics serve as the common input; a config is built
// from it with relay names and pulse buttons, parsed back from JSON and compared field by field.
// Other tests cover the older topics that are emptied and the claim's way out and back. The device
// has no board name, so tests that need one work on a copy.
const MqttDevice Device{.prefix = "homeassistant",
                        .node = "tolvik_0123456789ab",
                        .baseTopic = "lab/bench1",
                        .port = "/dev/serial/by-id/usb-FTDI-if00",
                        .board = ""};

// Bad JSON is recorded as a failure and gives an empty object, so the caller goes on and its own
// comparisons fail too.
QJsonObject Parsed(const QByteArray& payload) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
    return document.object();
}

// One entry of an availability list: the topic to watch and the two payloads that mean usable and
// not usable.
QJsonObject Availability(const char* topic, const char* available, const char* notAvailable) {
    return {{"topic", topic},
            {"payload_available", available},
            {"payload_not_available", notAvailable}};
}

TEST(MqttDiscoveryTest, OneDeviceConfigWithDeviceOriginAndAvailabilityOfBrokerAndLink) {
    RelayNames names;
    // Names are indexed by relay number, so 1 is the first relay. The semicolon must reach the
    // JSON unchanged.
    names[1] = "Pump ; main";
    const MqttDiscoveryItem item = MqttDeviceConfig(Device, names, PulseButtons{});
    EXPECT_EQ(item.topic, "homeassistant/device/tolvik_0123456789ab/config");
    const QJsonObject config = Parsed(item.payload);

    const QJsonObject device = config["dev"].toObject();
    EXPECT_EQ(device["identifiers"].toArray(), QJsonArray{"tolvik_0123456789ab"});
    // Without a board name, the device is called by the last part of its port path.
    EXPECT_EQ(device["name"], "usb-FTDI-if00");
    EXPECT_EQ(device["manufacturer"], "TOLVIK");
    EXPECT_EQ(device["model"], "Eight-relay board");
    // Only its presence is checked, so a new version does not break the test; the origin must then
    // give the same one.
    EXPECT_FALSE(device["sw_version"].toString().isEmpty());
    const QJsonObject origin = config["o"].toObject();
    EXPECT_EQ(origin["name"], "TOLVIK");
    EXPECT_EQ(origin["sw_version"], device["sw_version"]);

    // Both must say available: the panel on the broker and the board on its port.
    EXPECT_EQ(config["availability"].toArray(),
              (QJsonArray{Availability("lab/bench1/availability", "online", "offline"),
                          Availability("lab/bench1/link", "open", "closed")}));
    // With "all", one topic saying not available is enough to make the entities unavailable.
    EXPECT_EQ(config["availability_mode"], "all");

    const QJsonObject components = config["cmps"].toObject();
    // Stops here on a wrong count, printing the payload, before single components are looked up.
    ASSERT_EQ(components.size(), 9) << item.payload.toStdString(); // 8 switches and the link
    const QJsonObject first = components["relay1"].toObject();
    // The whole object is compared, so an extra or missing key in a switch fails as well.
    EXPECT_EQ(first, (QJsonObject{{"p", "switch"},
                                  {"name", "Pump ; main"},
                                  {"unique_id", "tolvik_0123456789ab_relay1"},
                                  {"command_topic", "lab/bench1/relay/1/set"},
                                  {"state_topic", "lab/bench1/relay/1"},
                                  {"payload_on", "ON"},
                                  {"payload_off", "OFF"}}));
    // Named as an entity of its device, never repeating the device's name.
    EXPECT_EQ(components["relay8"].toObject()["name"], "Relay 8");
    EXPECT_EQ(components["relay8"].toObject()["state_topic"], "lab/bench1/relay/8");

    const QJsonObject link = components["link"].toObject();
    EXPECT_EQ(link["p"], "binary_sensor");
    EXPECT_EQ(link["device_class"], "connectivity");
    EXPECT_EQ(link["state_topic"], "lab/bench1/link");
    // The sensor reads the same topic as the second availability entry, so its payloads must be
    // that entry's words, not ON and OFF.
    EXPECT_EQ(link["payload_on"], "open");
    EXPECT_EQ(link["payload_off"], "closed");
    // The link's own sensor stays readable while the link is closed.
    EXPECT_EQ(link["availability"].toArray(),
              QJsonArray{Availability("lab/bench1/availability", "online", "offline")});
}

TEST(MqttDiscoveryTest, ANamedBoardNamesTheDevice) {
    MqttDevice device = Device;
    device.board = "pumps";
    EXPECT_EQ(MqttDeviceName(device), "pumps");
    // The empty names and pulses show that the device's name depends on neither.
    EXPECT_EQ(Parsed(MqttDeviceConfig(device, {}, {}).payload)["dev"].toObject()["name"], "pumps");
    device.board.clear();
    // With no board name and no slash in the port, the port itself is the name.
    device.port = "ttyS0";
    EXPECT_EQ(MqttDeviceName(device), "ttyS0");
}

TEST(MqttDiscoveryTest, APulseButtonOnlyWhereOneIsSet) {
    // A relay without a duration here gets no button, as the missing relay1_pulse shows below.
    PulseButtons pulses{};
    pulses[3] = std::chrono::milliseconds(500);
    pulses[8] = std::chrono::milliseconds(3600000);
    RelayNames names;
    names[3] = "Gate";
    const QJsonObject components =
        Parsed(MqttDeviceConfig(Device, names, pulses).payload)["cmps"].toObject();
    // The nine components of a board without pulses, plus one button each for relays 3 and 8.
    EXPECT_EQ(components.size(), 11);
    // The button sends to the same command topic as the relay's switch; only the payload, with the
    // length in milliseconds, tells a pulse from ON or OFF.
    EXPECT_EQ(components["relay3_pulse"].toObject(),
              (QJsonObject{{"p", "button"},
                           {"name", "Gate pulse"},
                           {"unique_id", "tolvik_0123456789ab_relay3_pulse"},
                           {"command_topic", "lab/bench1/relay/3/set"},
                           {"payload_press", "PULSE 500"}}));
    EXPECT_EQ(components["relay8_pulse"].toObject()["payload_press"], "PULSE 3600000");
    EXPECT_EQ(components["relay8_pulse"].toObject()["name"], "Relay 8 pulse");
    EXPECT_FALSE(components.contains("relay1_pulse"));
}

TEST(MqttDiscoveryTest, TheRetiredConfigsAreTheEarlierPerEntityTopicsEmptied) {
    // One item for each relay, in relay order, as the first and last topic show.
    const std::vector<MqttDiscoveryItem> retired =
        MqttRetiredSwitchConfigs("homeassistant", "tolvik_bench_1a2b3c4d");
    ASSERT_EQ(retired.size(), 8u);
    EXPECT_EQ(retired.front().topic, "homeassistant/switch/tolvik_bench_1a2b3c4d/relay1/config");
    EXPECT_EQ(retired.back().topic, "homeassistant/switch/tolvik_bench_1a2b3c4d/relay8/config");
    // An empty retained message makes the broker drop the one it kept, which is how the old
    // entities go away.
    for (const MqttDiscoveryItem& item : retired)
        EXPECT_TRUE(item.payload.isEmpty());
    // The form earlier versions gave the node: host name made safe, a digest of the path.
    const std::string node = MqttHostNodeId("my host.lan", "/etc/TOLVIK.ini");
    // The space and the dot of the host name both become underscores. Searching backwards from
    // position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(node.rfind("tolvik_my_host_lan_", 0), 0u) << node;
    // The digest's value is left open; only its length of 8 characters is fixed.
    EXPECT_EQ(node.size(), std::string("tolvik_my_host_lan_").size() + 8);
    EXPECT_EQ(MqttNodeId("0123456789ab"), "tolvik_0123456789ab");
}

TEST(MqttOwnerTest, AClaimReadsBackAndAnythingElseIsNoClaim) {
    const MqttOwner owner{.node = "tolvik_0123456789ab",
                          .host = "bench \"2\"",
                          .discovery = "homeassistant/device/tolvik_0123456789ab/config"};
    // The quotes in the host name must survive the way into the payload and back.
    EXPECT_EQ(ReadMqttOwnerClaim(MqttOwnerClaim(owner)), owner);
    // A claim needs an object with a non-empty text as its node: no text, plain words, an empty
    // object, an array, an empty node and a number are each refused.
    for (const char* payload :
         {"", "online", "{}", "[\"tolvik_1\"]", "{\"node\":\"\"}", "{\"node\":5}"})
        EXPECT_FALSE(ReadMqttOwnerClaim(payload)) << payload;
}

} // namespace
