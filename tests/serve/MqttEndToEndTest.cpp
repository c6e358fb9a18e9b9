// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Child.h"
#include "HttpClient.h"
#include "Modules.h"
#include "Mosquitto.h"
#include "TestCa.h"

#include "modulesim/ModuleSimulator.h"
#include "serve/mqtt/MqttClient.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace serve {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using Json = nlohmann::json;

constexpr std::chrono::milliseconds kPatience{30000};
// The client's back-off reaches 30 s: a reconnection may wait that long.
constexpr std::chrono::milliseconds kReconnectPatience{90000};

// One line of virtual modules: oven-1 (channel 3 not exported), station 2 with
// channel 3 in error, and station 9 that nothing answers; the service publishes to
// a broker of the test's own.
class WithBroker : public ::testing::Test {
protected:
    void SetUp() override {
        modulesim::SimulatorOptions options;
        options.module = ::test::moduleAt(1, {253, -15, 0, 1000});
        options.module.randomId = 4660;
        options.moreModules = {::test::moduleAt(2, {200, 210, std::nullopt, 230})};
        options.moreModules[0].randomId = 77;
        sim = std::make_unique<modulesim::ModuleSimulator>(options);
        ASSERT_TRUE(sim->start(dir.path("ttyA"))) << sim->lastError();
    }

    void TearDown() override {
        if (service) {
            service->signal(SIGTERM);
            service->waitExit(kPatience);
        }
    }

    std::string config(const std::string& mqttKeys) const {
        return "interval = 0.5\n"
               "[[line]]\nname = \"a\"\nport = \"" +
               dir.path("ttyA") +
               "\"\ntimeout_ms = 100\n"
               "[[line.station]]\naddress = 1\nname = \"oven-1\"\n"
               "channels = [\"inlet\", \"outlet\", \"\", \"lid\"]\n"
               "[[line.station]]\naddress = 2\n[[line.station]]\naddress = 9\n"
               "[mqtt]\nnode = \"host-1\"\nqos = 1\n" +
               mqttKeys + "\n";
    }

    // Serves `text`; false unless it listens for scrapes.
    bool serve(const std::string& text) {
        test::writeFile(dir.path("serve.toml"), text);
        std::remove(dir.path("serve.err").c_str());
        service = std::make_unique<test::Child>(
            std::vector<std::string>{TMCTL_SERVE_PROGRAM, "--config", dir.path("serve.toml"),
                                     "--listen", "127.0.0.1:0"},
            dir.path("serve.out"), dir.path("serve.err"));
        httpPort = 0;
        return eventually(
            [&] {
                std::smatch match;
                const std::string log = log_();
                if (std::regex_search(log, match, std::regex("listening on 127.0.0.1:(\\d+)"))) {
                    httpPort = std::stoi(match[1]);
                }
                return httpPort != 0;
            },
            kPatience);
    }

    std::string log_() const { return test::readFile(dir.path("serve.err")); }

    // A sample of the metrics page without labels; -1 when absent.
    long long metric(const std::string& name) const {
        const std::string page = test::httpRequest(httpPort, "GET", "/metrics").body;
        std::smatch match;
        if (std::regex_search(page, match, std::regex("\n" + name + " (\\d+)\n"))) {
            return std::stoll(match[1]);
        }
        return -1;
    }

    // Every station's requests, summed.
    long long requests() const {
        const std::string page = test::httpRequest(httpPort, "GET", "/metrics").body;
        long long sum = 0;
        static const std::regex kSample("\ntmconsole_requests_total\\{[^}]*\\} (\\d+)");
        for (std::sregex_iterator it(page.begin(), page.end(), kSample), end; it != end; ++it) {
            sum += std::stoll((*it)[1]);
        }
        return sum;
    }

    ScratchDir dir;
    std::unique_ptr<modulesim::ModuleSimulator> sim;
    std::unique_ptr<test::Child> service;
    int httpPort = 0;
};

const std::string kState = "tmconsole/host-1/a/";

Json stateOf(const std::string& payload) {
    return payload.empty() ? Json() : Json::parse(payload);
}

TEST_F(WithBroker, EveryStationsStateRetainedAndTheDiscoveryOfEachExportedChannel) {
    test::Broker broker(dir.path(""));
    ASSERT_TRUE(serve(config("url = \"" + broker.url() + "\"\nhomeassistant = true")));
    {
        // Once each station has a state and each module its ID read.
        test::Subscriber first(broker.port(), "#");
        ASSERT_TRUE(eventually(
            [&] {
                return !first.last(kState + "1/state").empty() &&
                       !first.last(kState + "9/state").empty() &&
                       first.messages().count(
                           "homeassistant/sensor/tmconsole_host-1_a_2_4/config") == 1;
            },
            kPatience))
            << log_();
    }
    test::Subscriber late(broker.port(), "#");
    ASSERT_TRUE(eventually([&] { return late.topicCount() >= 11; }, kPatience));
    const auto messages = late.messages();
    for (const auto& [topic, received] : messages) {
        EXPECT_TRUE(received.front().retained) << topic;
    }
    ASSERT_EQ(messages.count("tmconsole/host-1/status"), 1U);
    EXPECT_EQ(messages.at("tmconsole/host-1/status").front().payload, "online");

    const Json oven = stateOf(messages.at(kState + "1/state").front().payload);
    EXPECT_TRUE(
        std::regex_match(oven["time"].get<std::string>(),
                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
        << oven;
    EXPECT_EQ(oven["line"], "a");
    EXPECT_EQ(oven["address"], 1);
    EXPECT_EQ(oven["station"], "oven-1");
    EXPECT_EQ(oven["up"], true);
    EXPECT_EQ(oven["temperatures_c"], Json::parse("[25.3, -1.5, null, 100.0]"))
        << "channel 3 is not exported";
    const Json two = stateOf(messages.at(kState + "2/state").front().payload);
    EXPECT_EQ(two["station"], nullptr);
    EXPECT_EQ(two["up"], true);
    EXPECT_EQ(two["temperatures_c"], Json::parse("[20.0, 21.0, null, 23.0]")) << "in error";
    const Json silent = stateOf(messages.at(kState + "9/state").front().payload);
    EXPECT_EQ(silent["up"], false);
    EXPECT_EQ(silent["temperatures_c"], Json::parse("[null, null, null, null]"));

    std::vector<std::string> discovered;
    for (const auto& [topic, received] : messages) {
        if (topic.rfind("homeassistant/", 0) == 0) {
            discovered.push_back(topic);
        }
    }
    EXPECT_EQ(discovered, (std::vector<std::string>{
                              "homeassistant/sensor/tmconsole_host-1_a_1_1/config",
                              "homeassistant/sensor/tmconsole_host-1_a_1_2/config",
                              "homeassistant/sensor/tmconsole_host-1_a_1_4/config",
                              "homeassistant/sensor/tmconsole_host-1_a_2_1/config",
                              "homeassistant/sensor/tmconsole_host-1_a_2_2/config",
                              "homeassistant/sensor/tmconsole_host-1_a_2_3/config",
                              "homeassistant/sensor/tmconsole_host-1_a_2_4/config",
                          }))
        << "none for oven-1's channel 3, none for station 9 whose module never answered";
    const Json lid = Json::parse(
        messages.at("homeassistant/sensor/tmconsole_host-1_a_1_4/config").front().payload);
    EXPECT_EQ(lid["name"], "lid");
    EXPECT_EQ(lid["unique_id"], "tmconsole_host-1_a_1_4");
    EXPECT_EQ(lid["state_topic"], kState + "1/state");
    EXPECT_EQ(lid["value_template"], "{{ value_json.temperatures_c[3] }}");
    EXPECT_EQ(lid["device_class"], "temperature");
    EXPECT_EQ(lid["unit_of_measurement"], "°C");
    EXPECT_EQ(lid["state_class"], "measurement");
    EXPECT_EQ(lid["availability_topic"], "tmconsole/host-1/status");
    EXPECT_EQ(lid["device"]["name"], "oven-1");
    EXPECT_EQ(lid["device"]["identifiers"], Json::parse(R"(["tmconsole_host-1_a_1_module_4660"])"));
    EXPECT_FALSE(lid["device"].contains("manufacturer"));
    EXPECT_EQ(metric("tmconsole_mqtt_connected"), 1);

    // A clean stop says offline.
    test::Subscriber status(broker.port(), "tmconsole/host-1/status");
    ASSERT_TRUE(
        eventually([&] { return status.last("tmconsole/host-1/status") == "online"; }, kPatience));
    service->signal(SIGTERM);
    EXPECT_EQ(service->waitExit(kPatience), 0);
    EXPECT_TRUE(
        eventually([&] { return status.last("tmconsole/host-1/status") == "offline"; }, kPatience));
}

TEST_F(WithBroker, TheBrokerStoppedAndBackPollingGoesOnAndEveryStateComesAgain) {
    test::Broker broker(dir.path(""));
    ASSERT_TRUE(serve(config("url = \"" + broker.url() + "\"")));
    ASSERT_TRUE(eventually([&] { return metric("tmconsole_mqtt_connected") == 1; }, kPatience))
        << log_();

    broker.stop();
    ASSERT_TRUE(eventually([&] { return metric("tmconsole_mqtt_connected") == 0; }, kPatience));
    const long long before = requests();
    EXPECT_TRUE(eventually([&] { return requests() >= before + 9; }, kPatience))
        << "three rounds of three stations while the broker is away";
    EXPECT_TRUE(
        eventually([&] { return metric("tmconsole_mqtt_publish_failures_total") > 0; }, kPatience));

    ASSERT_TRUE(broker.start());
    const long long restarted = requests();
    test::Subscriber subscriber(broker.port(), "#");
    ASSERT_TRUE(eventually(
        [&] {
            return subscriber.last("tmconsole/host-1/status") == "online" &&
                   !subscriber.last(kState + "1/state").empty() &&
                   !subscriber.last(kState + "2/state").empty() &&
                   !subscriber.last(kState + "9/state").empty();
        },
        kReconnectPatience))
        << log_();
    EXPECT_EQ(metric("tmconsole_mqtt_connected"), 1);
    EXPECT_GT(requests(), restarted);
    EXPECT_EQ(stateOf(subscriber.last(kState + "1/state"))["up"], true);
    EXPECT_NE(log_().find("mqtt: connection to " + broker.url() + " lost"), std::string::npos);
}

TEST_F(WithBroker, KilledTheBrokerSaysOffline) {
    test::Broker broker(dir.path(""));
    test::Subscriber status(broker.port(), "tmconsole/host-1/status");
    ASSERT_TRUE(serve(config("url = \"" + broker.url() + "\"")));
    ASSERT_TRUE(
        eventually([&] { return status.last("tmconsole/host-1/status") == "online"; }, kPatience))
        << log_();
    service->signal(SIGKILL);
    service->waitExit(kPatience);
    EXPECT_TRUE(
        eventually([&] { return status.last("tmconsole/host-1/status") == "offline"; }, kPatience));
}

TEST_F(WithBroker, ALoginThatWorksOneThatIsRefusedAndAMissingPasswordFile) {
    const std::string secret = "s3cret-Pass";
    test::Broker broker(dir.path(""), "plant", secret);
    test::writeFile(dir.path("right.secret"), secret + "\n");
    test::writeFile(dir.path("wrong.secret"), "not-" + secret + "\n");
    // Only the service's user may read a password file.
    for (const char* name : {"right.secret", "wrong.secret"}) {
        ASSERT_EQ(chmod(dir.path(name).c_str(), 0600), 0);
    }
    const auto login = [&](const std::string& file) {
        return config("url = \"" + broker.url() + "\"\nusername = \"plant\"\npassword_file = \"" +
                      file + "\"");
    };

    ASSERT_TRUE(serve(login(dir.path("right.secret"))));
    EXPECT_TRUE(eventually([&] { return metric("tmconsole_mqtt_connected") == 1; }, kPatience))
        << log_();
    {
        test::Subscriber subscriber(broker.port(), "#");
        EXPECT_FALSE(eventually([&] { return subscriber.topicCount() > 0; }, 2s))
            << "the broker takes no anonymous client";
    }
    TearDown();

    for (const std::string& file : {dir.path("wrong.secret"), dir.path("absent.secret")}) {
        ASSERT_TRUE(serve(login(file)));
        const std::string expected = file == dir.path("wrong.secret")
                                         ? "mqtt: " + broker.url() + " refused the connection"
                                         : "mqtt: password file " + file + " cannot be read";
        ASSERT_TRUE(
            eventually([&] { return log_().find(expected) != std::string::npos; }, kPatience))
            << log_();
        const long long before = requests();
        EXPECT_TRUE(eventually([&] { return requests() >= before + 6; }, kPatience))
            << "polling goes on";
        EXPECT_EQ(metric("tmconsole_mqtt_connected"), 0);
        const std::string log = log_();
        EXPECT_EQ(log.find(expected), log.rfind(expected)) << "said once:\n" << log;
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
        EXPECT_EQ(test::httpRequest(httpPort, "GET", "/").body.find(secret), std::string::npos);
        TearDown();
    }
}

// A reload keeps the connection and empties, retained, each topic that the new
// file no longer has: a removed station's state, a channel no longer exported.
TEST_F(WithBroker, AReloadEmptiesTheTopicsTheNewFileNoLongerHasAndKeepsTheConnection) {
    test::Broker broker(dir.path(""));
    const std::string keys = "url = \"" + broker.url() + "\"\nhomeassistant = true";
    ASSERT_TRUE(serve(config(keys)));
    test::Subscriber subscriber(broker.port(), "#");
    const std::string channel4 = "homeassistant/sensor/tmconsole_host-1_a_1_4/config";
    ASSERT_TRUE(eventually(
        [&] {
            return !subscriber.last(channel4).empty() &&
                   !subscriber.last(kState + "9/state").empty();
        },
        kPatience))
        << log_();

    std::string text = config(keys);
    text.replace(text.find("\"lid\""), 5, "\"\"");
    const std::string nine = "[[line.station]]\naddress = 9\n";
    text.replace(text.find(nine), nine.size(), "");
    test::writeFile(dir.path("serve.toml"), text);
    service->signal(SIGHUP);
    ASSERT_TRUE(eventually(
        [&] {
            const auto messages = subscriber.messages();
            const auto emptied = [&](const std::string& topic) {
                return messages.count(topic) == 1 && messages.at(topic).back().payload.empty();
            };
            return emptied(channel4) && emptied(kState + "9/state");
        },
        kPatience))
        << log_();
    const std::string log = log_();
    EXPECT_NE(log.find("reload: line a changed: stations\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("mqtt: connected"), log.rfind("mqtt: connected")) << "connected once";
    const auto messages = subscriber.messages();
    for (const test::Received& status : messages.at("tmconsole/host-1/status")) {
        EXPECT_EQ(status.payload, "online") << "never offline across the reload";
    }
    EXPECT_FALSE(subscriber.last("homeassistant/sensor/tmconsole_host-1_a_1_1/config").empty());
    // A late subscriber finds no dead entity retained.
    test::Subscriber late(broker.port(), "#");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(late.messages().count(channel4), 0U);
    EXPECT_EQ(late.messages().count(kState + "9/state"), 0U);
}

// Two services with one client id take each other's place at the broker every
// second or so: each says why its connection went, and says it once.
TEST_F(WithBroker, AClientIdInUseIsSaidOnce) {
    test::Broker broker(dir.path(""));
    const std::string keys = "url = \"" + broker.url() + "\"\nclient_id = \"twin\"";
    ASSERT_TRUE(serve(config(keys)));
    ASSERT_TRUE(eventually([&] { return metric("tmconsole_mqtt_connected") == 1; }, kPatience));
    test::writeFile(dir.path("twin.toml"),
                    "[[line]]\nname = \"t\"\nport = \"" + dir.path("ttyNONE") +
                        "\"\n[[line.station]]\naddress = 1\n[mqtt]\n" + keys + "\n");
    test::Child twin(
        {TMCTL_SERVE_PROGRAM, "--config", dir.path("twin.toml"), "--listen", "127.0.0.1:0"},
        dir.path("twin.out"), dir.path("twin.err"));
    // Mosquitto closes the older connection without a reason code: the hint
    // stands in for it.
    const std::string reason = "(is another client using the client id twin?)";
    ASSERT_TRUE(eventually([&] { return log_().find(reason) != std::string::npos; }, kPatience))
        << log_();
    std::this_thread::sleep_for(8s);
    twin.signal(SIGTERM);
    twin.waitExit(kPatience);
    for (const std::string& log : {log_(), test::readFile(dir.path("twin.err"))}) {
        EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 12) << log;
        const auto first = log.find(reason);
        if (first != std::string::npos) {
            EXPECT_EQ(first, log.rfind(reason)) << "said once:\n" << log;
        }
    }
}

// TLS to the broker: its certificate checked against the CA given and its host
// name; one that does not verify is said once, and polling goes on.
TEST_F(WithBroker, TlsConnectsOnlyToABrokerWhoseCertificateVerifies) {
    const test::TestCa good = test::makeTestCa(dir.path(""), "good", "localhost");
    const test::TestCa foreign = test::makeTestCa(dir.path(""), "foreign", "localhost");
    ASSERT_FALSE(good.caFile.empty());
    ASSERT_FALSE(foreign.caFile.empty());
    test::Broker broker(dir.path(""), {}, {}, test::BrokerTls{good.serverCert, good.serverKey, {}});
    const std::string localhost = "mqtts://localhost:" + std::to_string(broker.tlsPort());
    const std::string byAddress = "mqtts://127.0.0.1:" + std::to_string(broker.tlsPort());

    ASSERT_TRUE(serve(config("url = \"" + localhost + "\"\nca_file = \"" + good.caFile + "\"")));
    {
        test::Subscriber subscriber(broker.port(), "tmconsole/#");
        EXPECT_TRUE(eventually([&] { return metric("tmconsole_mqtt_connected") == 1; }, kPatience))
            << log_();
        EXPECT_TRUE(
            eventually([&] { return !subscriber.last(kState + "1/state").empty(); }, kPatience));
    }
    TearDown();

    const struct {
        std::string url;
        std::string ca;
        const char* why;
    } refused[] = {
        {localhost, foreign.caFile, "signed by another CA"},
        {byAddress, good.caFile, "a certificate for localhost, not 127.0.0.1"},
    };
    for (const auto& c : refused) {
        ASSERT_TRUE(serve(config("url = \"" + c.url + "\"\nca_file = \"" + c.ca + "\"")));
        const std::string said = "mqtt: " + c.url + ": ";
        ASSERT_TRUE(eventually([&] { return log_().find(said) != std::string::npos; }, kPatience))
            << c.why << "\n"
            << log_();
        const long long before = requests();
        EXPECT_TRUE(eventually([&] { return requests() >= before + 6; }, kPatience))
            << "polling goes on";
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(metric("tmconsole_mqtt_connected"), 0) << c.why;
        const std::string log = log_();
        EXPECT_EQ(log.find(said), log.rfind(said)) << c.why << ": said once\n" << log;
        EXPECT_EQ(log.find("mqtt: connected"), std::string::npos) << log;
        TearDown();
    }
}

// A broker that asks for a client certificate takes the one given, signed by its CA.
TEST_F(WithBroker, TlsWithAClientCertificate) {
    const test::TestCa ca = test::makeTestCa(dir.path(""), "plant", "localhost");
    ASSERT_FALSE(ca.caFile.empty());
    test::Broker broker(dir.path(""), {}, {},
                        test::BrokerTls{ca.serverCert, ca.serverKey, ca.caFile});
    const std::string keys = "url = \"mqtts://localhost:" + std::to_string(broker.tlsPort()) +
                             "\"\nca_file = \"" + ca.caFile + "\"";
    ASSERT_TRUE(serve(config(keys + "\ncert_file = \"" + ca.serverCert + "\"\nkey_file = \"" +
                             ca.serverKey + "\"")));
    EXPECT_TRUE(eventually([&] { return metric("tmconsole_mqtt_connected") == 1; }, kPatience))
        << log_();
    TearDown();
    ASSERT_TRUE(serve(config(keys)));
    const long long before = requests();
    EXPECT_TRUE(eventually([&] { return requests() >= before + 6; }, kPatience));
    EXPECT_EQ(metric("tmconsole_mqtt_connected"), 0) << "no certificate, no connection";
}

// What a connection owes at once goes out in full, however much: 1,100 stations
// with Home Assistant's discovery are 5,501 messages, five times the cap that holds
// live states back from a slow broker. Before, the cap cut the burst and the rest
// waited for the next connection (their states for the next read).
TEST(MqttConnection, EveryKeptStateAndDiscoveryGoesOutWhenTheBrokerComes) {
    ScratchDir dir;
    test::Broker broker(dir.path(""));
    broker.stop();
    MqttConfig mqtt;
    mqtt.host = "127.0.0.1";
    mqtt.port = broker.port();
    mqtt.clientId = "burst";
    mqtt.node = "box";
    mqtt.homeassistant = true;
    MqttCounters counters;
    MqttClient client(mqtt, counters, [](const std::string&) {});
    constexpr int kLines = 5;
    constexpr int kStationsPerLine = 220;
    for (int l = 0; l < kLines; ++l) {
        LineConfig line{"l" + std::to_string(l), "/dev/ttyX", {}, 1s, {}, {}, {}};
        for (int address = 1; address <= kStationsPerLine; ++address) {
            line.stations.push_back({address, "", {}});
        }
        LineStatus status = initialStatus(line);
        for (StationStatus& station : status.stations) {
            station.up = true;
            station.temperatures = Temperatures{253, -15, std::nullopt, 1000};
            station.settled = std::chrono::system_clock::from_time_t(1800000000);
            station.moduleId = 4660;
        }
        client.offer(status);
    }
    const std::uint64_t keptWhileAway = counters.publishFailures.load();
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(eventually([&] { return counters.connected.load(); }, 15000ms));
    test::Subscriber everything(broker.port(), "#");
    constexpr std::size_t kTopics = kLines * kStationsPerLine * (1 + kChannels) + 1;
    EXPECT_TRUE(eventually([&] { return everything.topicCount() == kTopics; }, 15000ms))
        << everything.topicCount() << " of " << kTopics;
    EXPECT_EQ(counters.publishFailures.load(), keptWhileAway) << "none dropped once connected";
}

// A broker that cannot be reached is said with its reason at the first try, and
// not again on the tries a second apart that follow; the status page's part
// holds it. Before, the library's own thread tried in silence.
TEST(MqttConnection, ABrokerThatCannotBeReachedIsSaidOnceWithItsReason) {
    ScratchDir dir;
    test::Broker stopped(dir.path(""));
    stopped.stop();
    const struct {
        std::string host;
        int port;
        std::string said;
    } cases[] = {
        {"127.0.0.1", stopped.port(),
         "mqtt: cannot reach mqtt://127.0.0.1:" + std::to_string(stopped.port()) +
             ": Connection refused; trying again every 1 s to 30 s"},
        {"no-such-host.invalid", 1883,
         "mqtt: cannot reach mqtt://no-such-host.invalid:1883: unknown host "
         "no-such-host.invalid; trying again every 1 s to 30 s"},
    };
    for (const auto& c : cases) {
        MqttConfig mqtt;
        mqtt.host = c.host;
        mqtt.port = c.port;
        mqtt.clientId = "unreachable";
        mqtt.node = "box";
        MqttCounters counters;
        std::mutex mutex;
        std::vector<std::string> lines;
        {
            MqttClient client(mqtt, counters, [&](const std::string& line) {
                std::lock_guard lock(mutex);
                lines.push_back(line);
            });
            ASSERT_TRUE(eventually(
                [&] {
                    std::lock_guard lock(mutex);
                    return lines.size() >= 2;
                },
                kPatience))
                << c.host;
            // Tries 1 s, 2 s and 3 s apart: three more held back.
            std::this_thread::sleep_for(6500ms);
        }
        std::lock_guard lock(mutex);
        ASSERT_EQ(lines.size(), 2U) << c.host << ": " << (lines.empty() ? "" : lines.back());
        EXPECT_EQ(lines[1], c.said);
        const MqttStatus status = counters.snapshot();
        EXPECT_FALSE(status.connected);
        EXPECT_TRUE(status.since);
        EXPECT_EQ(status.broker, brokerUrl(mqtt));
        EXPECT_EQ("mqtt: " + status.lastError + "; trying again every 1 s to 30 s", c.said);
    }

    // The broker up at last: its connection said once, and on the status page.
    MqttConfig mqtt;
    mqtt.host = "127.0.0.1";
    mqtt.port = stopped.port();
    mqtt.clientId = "comes-back";
    mqtt.node = "box";
    MqttCounters counters;
    std::mutex mutex;
    std::vector<std::string> lines;
    MqttClient client(mqtt, counters, [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    ASSERT_TRUE(eventually([&] { return !counters.snapshot().lastError.empty(); }, kPatience));
    ASSERT_TRUE(stopped.start());
    ASSERT_TRUE(eventually([&] { return counters.connected.load(); }, kPatience));
    std::this_thread::sleep_for(1500ms);
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 3U) << lines.back();
    EXPECT_EQ(lines[2], "mqtt: connected to " + brokerUrl(mqtt) + " as comes-back");
    EXPECT_TRUE(counters.snapshot().connected);
}

TEST(MqttConnection, ALibrarysFullStopIsNotDoubledByOurWords) {
    const struct {
        const char* library;
        const char* ours;
    } cases[] = {
        {"The connection was lost.", "The connection was lost"},
        {"Lookup error.", "Lookup error"},
        {"No error", "No error"},
        {"certificate verify failed. \n", "certificate verify failed"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(libraryText(c.library), c.ours) << c.library;
    }
}

} // namespace
} // namespace serve
