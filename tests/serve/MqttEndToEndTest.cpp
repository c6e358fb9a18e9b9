#include "Child.h"
#include "HttpClient.h"
#include "Modules.h"
#include "Mosquitto.h"

#include "modulesim/ModuleSimulator.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <regex>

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

} // namespace
} // namespace serve
