// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/CheckReport.h"
#include "serve/config/Config.h"
#include "serve/http/Metrics.h"
#include "serve/mqtt/MqttMessages.h"
#include "serve/mqtt/MqttOutbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

namespace serve {
namespace {

using namespace std::chrono_literals;

const std::string kLine = "[[line]]\nname = \"hall-2\"\nport = \"/dev/ttyA\"\n"
                          "[[line.station]]\naddress = 1\n";

// The default client id hashes the file's resolved path: an absolute one keeps
// it the same whatever the tests' working folder.
ServeConfig withMqtt(const std::string& keys, const std::string& file = "f.toml") {
    return parseConfig(kLine + "[mqtt]\n" + keys + "\n", file, "box");
}

TEST(MqttConfig, ReadsEveryKeyAndFillsTheDefaultsFromTheHostName) {
    const ServeConfig none = parseConfig(kLine, "/f.toml", "box");
    EXPECT_FALSE(none.mqtt);
    EXPECT_TRUE(none.lines[0].moduleIds) << "a changed module ID tells a swapped module";

    const ServeConfig defaults = withMqtt("url = \"mqtt://broker.example\"", "/f.toml");
    ASSERT_TRUE(defaults.mqtt);
    EXPECT_EQ(*defaults.mqtt, (MqttConfig{"broker.example", 1883, "tmctl-box-109884d6", "", "",
                                          "tmconsole", "box", 0, false, false, "", "", ""}));
    EXPECT_TRUE(defaults.lines[0].moduleIds);

    const ServeConfig full =
        withMqtt("url = \"mqtt://[::1]:1884/\"\nclient_id = \"c\"\nusername = \"plant\"\n"
                 "password_file = \"/etc/tmctl/mqtt.secret\"\ntopic_prefix = \"plant/hall\"\n"
                 "node = \"n-1\"\nqos = 1\nhomeassistant = true");
    EXPECT_EQ(*full.mqtt, (MqttConfig{"::1", 1884, "c", "plant", "/etc/tmctl/mqtt.secret",
                                      "plant/hall", "n-1", 1, true, false, "", "", ""}));
    EXPECT_TRUE(full.lines[0].moduleIds) << "Home Assistant's devices are named by module ID";

    const ServeConfig tls = withMqtt("url = \"mqtts://broker.example\"", "/f.toml");
    EXPECT_EQ(brokerUrl(*tls.mqtt), "mqtts://broker.example:8883") << "8883 by default";
    EXPECT_TRUE(tls.mqtt->caFile.empty()) << "the system's CA store";
    const ServeConfig client =
        withMqtt("url = \"mqtts://b:1\"\nca_file = \"/etc/ca.pem\"\ncert_file = \"/etc/c.pem\"\n"
                 "key_file = \"/etc/k.pem\"");
    EXPECT_EQ(client.mqtt->caFile, "/etc/ca.pem");
    EXPECT_EQ(client.mqtt->certFile, "/etc/c.pem");
    EXPECT_EQ(client.mqtt->keyFile, "/etc/k.pem");
    EXPECT_EQ(checkReport(tls).substr(checkReport(tls).find("mqtt:")),
              "mqtt: mqtts://broker.example:8883, certificate checked against the system's CAs "
              "as tmctl-box-109884d6, topics tmconsole/box/..., qos 0\n");
    EXPECT_NE(checkReport(client).find(
                  "mqtts://b:1, certificate checked against /etc/ca.pem, client certificate "
                  "/etc/c.pem as "),
              std::string::npos);

    const std::string report = checkReport(full);
    EXPECT_EQ(report.substr(report.find("mqtt:")),
              "mqtt: mqtt://[::1]:1884 as c, user plant, password from /etc/tmctl/mqtt.secret, "
              "topics plant/hall/n-1/..., qos 1, Home Assistant discovery\n");
    EXPECT_EQ(checkReport(defaults).substr(checkReport(defaults).find("mqtt:")),
              "mqtt: mqtt://broker.example:1883 as tmctl-box-109884d6, topics tmconsole/box/..., "
              "qos 0\n");
}

TEST(MqttConfig, TheDefaultClientIdFollowsTheFileNotHowItsPathIsSpelt) {
    const std::string text = kLine + "[mqtt]\nurl = \"mqtt://b\"\n";
    const auto idOf = [&](const std::string& file) {
        return parseConfig(text, file, "box").mqtt->clientId;
    };
    const std::string here = std::filesystem::current_path().string();
    const std::string id = idOf(here + "/serve.toml");
    for (const std::string& spelling :
         {std::string("serve.toml"), std::string("./serve.toml"), here + "/./serve.toml",
          here + "/../" + std::filesystem::current_path().filename().string() + "/serve.toml",
          here + "//serve.toml"}) {
        EXPECT_EQ(idOf(spelling), id) << spelling;
    }
    EXPECT_NE(idOf(here + "/other.toml"), id) << "two files on one host: two ids";
}

TEST(MqttConfig, EveryErrorNamesTheKey) {
    const struct {
        std::string keys;
        std::string message;
    } cases[] = {
        {"", "f.toml:6: mqtt: no url"},
        {"url = \"mqttx://b:8883\"",
         "f.toml:7: mqtt.url: \"mqttx://b:8883\": mqtt://HOST[:PORT] or mqtts://HOST[:PORT] "
         "(TLS)"},
        {"url = \"b:1883\"", "f.toml:7: mqtt.url: \"b:1883\": mqtt://HOST[:PORT] or mqtts://"},
        {"url = \"mqtt://\"", "f.toml:7: mqtt.url: \"mqtt://\": mqtt[s]://HOST[:PORT] is needed"},
        {"url = \"mqtts://\"", "f.toml:7: mqtt.url: \"mqtts://\": mqtt[s]://HOST[:PORT] is needed"},
        {"url = \"mqtt://b\"\nca_file = \"/etc/ca.pem\"",
         "f.toml:8: mqtt.ca_file: only with an mqtts:// url"},
        {"url = \"mqtts://b\"\ncert_file = \"/etc/c.pem\"",
         "f.toml:6: mqtt.cert_file: cert_file and key_file go together"},
        {"url = \"mqtts://b\"\nkey_file = \"/etc/k.pem\"",
         "f.toml:6: mqtt.key_file: cert_file and key_file go together"},
        {"url = \"mqtts://b\"\nca_file = \"\"", "f.toml:8: mqtt.ca_file: an empty value"},
        {"url = \"mqtt://b:0\"", "f.toml:7: mqtt.url: \"mqtt://b:0\": the port must be 1..65535"},
        {"url = \"mqtt://b:\"", "f.toml:7: mqtt.url: \"mqtt://b:\": the port must be 1..65535"},
        {"url = \"mqtt://b:1883x\"",
         "f.toml:7: mqtt.url: \"mqtt://b:1883x\": the port must be 1..65535"},
        {"url = \"mqtt://[::1\"", "f.toml:7: mqtt.url: \"mqtt://[::1\": no ] after the IPv6"},
        {"url = \"mqtt://u@b\"", "f.toml:7: mqtt.url: \"mqtt://u@b\": mqtt[s]://HOST[:PORT]"},
        {"url = \"mqtt://b\"\npassword = \"hunter2\"",
         "f.toml:8: mqtt.password: the password is never written here: put it alone in a file "
         "that only the service can read, and name that file with password_file"},
        {"url = \"mqtt://b\"\npassword_file = \"/etc/p\"",
         "f.toml:8: mqtt.password_file: a password needs a username"},
        {"url = \"mqtt://b\"\nusername = \"\"", "f.toml:8: mqtt.username: an empty value"},
        {"url = \"mqtt://b\"\nclient_id = 3",
         "f.toml:8: mqtt.client_id: a string is needed, not integer"},
        {"url = \"mqtt://b\"\nqos = 2", "f.toml:8: mqtt.qos: 2 is outside 0..1"},
        {"url = \"mqtt://b\"\nhomeassistant = \"yes\"",
         "f.toml:8: mqtt.homeassistant: true or false is needed, not string"},
        {"url = \"mqtt://b\"\nnode = \"a/b\"",
         "f.toml:8: mqtt.node: \"a/b\": one topic level, without /, + or #"},
        {"url = \"mqtt://b\"\nnode = \"\"", "f.toml:8: mqtt.node: \"\": one topic level"},
        {"url = \"mqtt://b\"\ntopic_prefix = \"a/#\"",
         "f.toml:8: mqtt.topic_prefix: \"a/#\": topic levels joined by /, without + or #"},
        {"url = \"mqtt://b\"\ntopic_prefix = \"/a\"", "f.toml:8: mqtt.topic_prefix: \"/a\""},
        {"url = \"mqtt://b\"\ntopic_prefix = \"a//b\"", "f.toml:8: mqtt.topic_prefix: \"a//b\""},
        {"url = \"mqtt://b\"\nbroker = \"x\"", "f.toml:8: mqtt.broker: unknown key"},
    };
    for (const auto& c : cases) {
        try {
            withMqtt(c.keys);
            ADD_FAILURE() << "accepted:\n" << c.keys;
        } catch (const ConfigError& error) {
            const std::string what = error.what();
            EXPECT_EQ(what.substr(0, c.message.size()), c.message) << c.keys;
            EXPECT_EQ(what.find("hunter2"), std::string::npos);
        }
    }
    EXPECT_THROW(parseConfig(kLine + "mqtt = 1\n", "f.toml", "box"), ConfigError);
    // A line's name is a topic level once there is a broker, and only then.
    const std::string slashed = "[[line]]\nname = \"hall/2\"\nport = \"/dev/ttyA\"\n"
                                "[[line.station]]\naddress = 1\n";
    EXPECT_NO_THROW(parseConfig(slashed, "f.toml", "box"));
    try {
        parseConfig(slashed + "[mqtt]\nurl = \"mqtt://b\"\n", "f.toml", "box");
        ADD_FAILURE();
    } catch (const ConfigError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "f.toml:2: line[1].name: \"hall/2\": with [mqtt], a name without /, + or #");
    }
}

MqttConfig mqtt() {
    return MqttConfig{"b", 1883, "c",   "", "", "tmconsole", "hall-2-host",
                      1,   true, false, "", "", ""};
}

StationStatus station(int address, std::string name, std::optional<bool> up,
                      std::optional<Temperatures> temperatures) {
    StationStatus out;
    out.config.address = address;
    out.config.name = std::move(name);
    out.up = up;
    out.temperatures = temperatures;
    return out;
}

// Local time fixed, so that the stamps are known text.
class InBerlin : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) {
            saved_ = tz;
        }
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // 2027-01-15T10:30:00.250 UTC
    const std::chrono::system_clock::time_point time =
        std::chrono::system_clock::from_time_t(1800009000) + 250ms;

private:
    std::optional<std::string> saved_;
};

TEST_F(InBerlin, TopicsAndStatePayloads) {
    const MqttConfig m = mqtt();
    EXPECT_EQ(statusTopic(m), "tmconsole/hall-2-host/status");
    EXPECT_EQ(stateTopic(m, "hall-2", 17), "tmconsole/hall-2-host/hall-2/17/state");
    MqttConfig nested = m;
    nested.topicPrefix = "plant/east";
    EXPECT_EQ(stateTopic(nested, "a", 1), "plant/east/hall-2-host/a/1/state");

    StationStatus notExported = station(3, "", true, Temperatures{-1, 0, 5, -2048});
    notExported.config.channels[3] = {false, ""};
    const struct {
        StationStatus station;
        std::string payload;
    } cases[] = {
        {station(1, "oven-1", true, Temperatures{253, -15, std::nullopt, 1000}),
         R"({"time":"2027-01-15T11:30:00.250+01:00","line":"hall-2","address":1,"station":"oven-1","up":true,"temperatures_c":[25.3,-1.5,null,100.0]})"},
        {station(2, "", false, std::nullopt),
         R"({"time":"2027-01-15T11:30:00.250+01:00","line":"hall-2","address":2,"station":null,"up":false,"temperatures_c":[null,null,null,null]})"},
        {station(2, "", std::nullopt, std::nullopt),
         R"({"time":"2027-01-15T11:30:00.250+01:00","line":"hall-2","address":2,"station":null,"up":false,"temperatures_c":[null,null,null,null]})"},
        // Down, whatever was kept beside it: never an old value.
        {station(4, "", false, Temperatures{1, 2, 3, 4}),
         R"({"time":"2027-01-15T11:30:00.250+01:00","line":"hall-2","address":4,"station":null,"up":false,"temperatures_c":[null,null,null,null]})"},
        {notExported,
         R"({"time":"2027-01-15T11:30:00.250+01:00","line":"hall-2","address":3,"station":null,"up":true,"temperatures_c":[-0.1,0.0,0.5,null]})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statePayload("hall-2", c.station, time), c.payload);
    }
}

TEST(MqttDiscovery, OneSensorPerExportedChannelWithItsDevice) {
    StationConfig oven{1, "oven-1", {}};
    oven.channels = {ChannelExport{true, "inlet"}, ChannelExport{false, ""},
                     ChannelExport{true, ""}, ChannelExport{false, ""}};
    const auto messages = discoveryMessages(mqtt(), "hall 2", oven, 4660);
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[0].topic, "homeassistant/sensor/tmconsole_hall-2-host_hall_202_1_1/config");
    EXPECT_EQ(
        messages[0].payload,
        R"({"name":"inlet","unique_id":"tmconsole_hall-2-host_hall_202_1_1",)"
        R"("state_topic":"tmconsole/hall-2-host/hall 2/1/state",)"
        R"("value_template":"{{ value_json.temperatures_c[0] }}","device_class":"temperature",)"
        R"("unit_of_measurement":"°C","state_class":"measurement",)"
        R"("availability_topic":"tmconsole/hall-2-host/status","payload_available":"online",)"
        R"("payload_not_available":"offline","qos":1,)"
        R"("device":{"identifiers":["tmconsole_hall-2-host_hall_202_1_module_4660"],)"
        R"j("name":"oven-1","model":"Four-channel temperature transmitter (Modbus RTU)",)j"
        R"("serial_number":"4660"}})");
    EXPECT_EQ(messages[1].topic, "homeassistant/sensor/tmconsole_hall-2-host_hall_202_1_3/config");
    EXPECT_NE(messages[1].payload.find(R"("name":"Channel 3")"), std::string::npos);
    EXPECT_NE(messages[1].payload.find("temperatures_c[2]"), std::string::npos);

    const auto unnamed = discoveryMessages(mqtt(), "a", StationConfig{7, "", {}}, 1);
    ASSERT_EQ(unnamed.size(), 4U) << "every channel exported by default";
    EXPECT_NE(unnamed[0].payload.find(R"("name":"a station 7")"), std::string::npos);
    EXPECT_EQ(uniqueId(mqtt(), "a", 7, 4), "tmconsole_hall-2-host_a_7_4");
}

// What a line's statuses bring: one state per settled read, discovery once per
// module ID, and the latest of each for a new connection.
TEST_F(InBerlin, TheOutboxSendsEachNewStateOnceAndKeepsOnlyTheLatest) {
    MqttOutbox outbox(mqtt());
    LineStatus line;
    line.name = "a";
    line.stations = {station(1, "", std::nullopt, std::nullopt),
                     station(2, "", std::nullopt, std::nullopt)};
    EXPECT_TRUE(outbox.update(line).empty()) << "nothing read yet";

    line.stations[0] = station(1, "", true, Temperatures{1, 2, 3, 4});
    line.stations[0].settled = time;
    line.stations[0].moduleId = 9;
    const auto first = outbox.update(line);
    ASSERT_EQ(first.size(), 5U) << "four sensors, one state";
    EXPECT_EQ(first[4].topic, "tmconsole/hall-2-host/a/1/state");
    EXPECT_TRUE(outbox.update(line).empty()) << "the same status again";

    line.stations[0] = station(1, "", false, std::nullopt);
    line.stations[0].settled = time + 1s;
    const auto down = outbox.update(line);
    ASSERT_EQ(down.size(), 1U) << "the ID dropped with the failure: no new discovery";
    EXPECT_NE(down[0].payload.find(R"("up":false)"), std::string::npos);
    line.stations[1] = station(2, "", true, Temperatures{5, 6, 7, 8});
    line.stations[1].settled = time + 2s;
    line.stations[0] = station(1, "", true, Temperatures{1, 2, 3, 5});
    line.stations[0].settled = time + 3s;
    line.stations[0].moduleId = 9;
    EXPECT_EQ(outbox.update(line).size(), 2U) << "same module back: its states only";
    line.stations[0].settled = time + 4s;
    line.stations[0].moduleId = 10;
    EXPECT_EQ(outbox.update(line).size(), 5U) << "another module: its device again";

    LineStatus other;
    other.name = "b";
    other.stations = {station(1, "", true, Temperatures{0, 0, 0, 0})};
    other.stations[0].settled = time;
    EXPECT_EQ(outbox.update(other).size(), 1U) << "no module IDs read on this line";

    const auto latest = outbox.latest();
    ASSERT_EQ(latest.size(), 7U);
    EXPECT_EQ(latest[0].topic.rfind("homeassistant/", 0), 0U) << "discovery first";
    EXPECT_EQ(latest[4].topic, "tmconsole/hall-2-host/a/1/state");
    EXPECT_NE(latest[4].payload.find("[0.1,0.2,0.3,0.5]"), std::string::npos) << "the latest";
    EXPECT_EQ(latest[5].topic, "tmconsole/hall-2-host/a/2/state");
    EXPECT_EQ(latest[6].topic, "tmconsole/hall-2-host/b/1/state");
}

// Line names that differ only where an id cannot hold their characters still
// give distinct ids; the names that ids could always hold keep theirs.
TEST(MqttDiscovery, UniqueIdsStayDistinctForDistinctLineNames) {
    const struct {
        const char* line;
        const char* id;
    } cases[] = {
        {"hall-2", "tmconsole_hall-2-host_hall-2_1_1"},
        {"hall_2", "tmconsole_hall-2-host_hall__2_1_1"},
        {"hall.2", "tmconsole_hall-2-host_hall_2e2_1_1"},
        {"hall 2", "tmconsole_hall-2-host_hall_202_1_1"},
        {"hall__2", "tmconsole_hall-2-host_hall____2_1_1"},
        {"hall_2e2", "tmconsole_hall-2-host_hall__2e2_1_1"},
        {"hall_1_1", "tmconsole_hall-2-host_hall__1__1_1_1"},
        {"Halle-ü", "tmconsole_hall-2-host_Halle-_c3_bc_1_1"},
    };
    std::set<std::string> ids;
    for (const auto& c : cases) {
        const std::string id = uniqueId(mqtt(), c.line, 1, 1);
        EXPECT_EQ(id, c.id) << c.line;
        EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789_-"),
                  std::string::npos);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), std::size(cases));
    EXPECT_NE(uniqueId(mqtt(), "hall_1", 1, 1), uniqueId(mqtt(), "hall", 11, 1))
        << "the address never reads as part of the line";
}

// On a reload, each topic given out that the new configuration no longer has is
// emptied: a removed station's state and sensors, a channel no longer exported.
TEST_F(InBerlin, TheOutboxEmptiesTheTopicsAReloadLeavesBehind) {
    MqttOutbox outbox(mqtt());
    LineStatus line;
    line.name = "a";
    line.stations = {station(1, "", true, Temperatures{1, 2, 3, 4}),
                     station(2, "", true, Temperatures{5, 6, 7, 8})};
    for (StationStatus& s : line.stations) {
        s.settled = time;
        s.moduleId = 9;
    }
    ASSERT_EQ(outbox.update(line).size(), 10U);

    LineConfig after{"a", "/dev/ttyA", {}, 1s, {}, {}, {line.stations[0].config}};
    after.stations[0].channels[3] = {false, ""};
    const auto emptied = outbox.retire(publishedTopics(mqtt(), {after}));
    std::set<std::string> topics;
    for (const MqttMessage& message : emptied) {
        EXPECT_EQ(message.payload, "") << message.topic;
        topics.insert(message.topic);
    }
    EXPECT_EQ(topics, (std::set<std::string>{
                          "homeassistant/sensor/tmconsole_hall-2-host_a_1_4/config",
                          "homeassistant/sensor/tmconsole_hall-2-host_a_2_1/config",
                          "homeassistant/sensor/tmconsole_hall-2-host_a_2_2/config",
                          "homeassistant/sensor/tmconsole_hall-2-host_a_2_3/config",
                          "homeassistant/sensor/tmconsole_hall-2-host_a_2_4/config",
                          "tmconsole/hall-2-host/a/2/state",
                      }));
    EXPECT_EQ(emptied.size(), topics.size());
    EXPECT_TRUE(outbox.retire(publishedTopics(mqtt(), {after})).empty()) << "each once";
    EXPECT_EQ(outbox.latest().size(), 4U) << "station 1's three sensors and state";

    // The station's new configuration is described again once its ID is read.
    line.stations = {station(1, "", true, Temperatures{1, 2, 3, 4})};
    line.stations[0].config = after.stations[0];
    line.stations[0].settled = time + 1s;
    line.stations[0].moduleId = 9;
    EXPECT_EQ(outbox.update(line).size(), 4U) << "three sensors and the state";
}

TEST(MqttMetrics, TheBrokersTwoSeriesOnlyWhenPublishing) {
    const std::string without = renderMetrics({}, "1.0");
    EXPECT_EQ(without.find("mqtt"), std::string::npos);
    const std::string with = renderMetrics({}, "1.0", MqttStatus{true, 42});
    EXPECT_NE(with.find("# HELP tmconsole_mqtt_connected "), std::string::npos);
    EXPECT_NE(with.find("# TYPE tmconsole_mqtt_connected gauge\ntmconsole_mqtt_connected 1\n"),
              std::string::npos);
    EXPECT_NE(with.find("# HELP tmconsole_mqtt_publish_failures_total "), std::string::npos);
    EXPECT_NE(with.find("# TYPE tmconsole_mqtt_publish_failures_total counter\n"
                        "tmconsole_mqtt_publish_failures_total 42\n"),
              std::string::npos);
}

} // namespace
} // namespace serve
