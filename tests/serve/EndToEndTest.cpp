// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Child.h"
#include "HttpClient.h"

#include "Modules.h"
#include "modulesim/ModuleSimulator.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <regex>

namespace serve {
namespace {

using namespace std::chrono_literals;
using modulesim::ModuleConfig;
using test::eventually;

constexpr std::chrono::milliseconds kPatience{30000};

using ::test::moduleAt;

// One series of an instant query: its labels (without __name__) and value.
using Series = std::map<std::map<std::string, std::string>, std::string>;

std::string encoded(const std::string& query) {
    std::string out;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const unsigned char c : query) {
        if (std::isalnum(c) || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Two virtual modules' lines (three stations on "a", station 2's channel 3 in
// error; one station on "b"), the service, and Prometheus scraping it each second.
class WithPrometheus : public ::testing::Test {
protected:
    void SetUp() override {
        modulesim::SimulatorOptions a;
        a.module = moduleAt(1, {253, -15, 0, 1000});
        a.moreModules = {moduleAt(2, {200, 210, std::nullopt, 230}), moduleAt(5, {-400, 0, 1, 2})};
        simA = std::make_unique<modulesim::ModuleSimulator>(a);
        ASSERT_TRUE(simA->start(dir.path("ttyA"))) << simA->lastError();
        modulesim::SimulatorOptions b;
        b.module = moduleAt(1, {111, 222, 333, 444});
        simB = std::make_unique<modulesim::ModuleSimulator>(b);
        ASSERT_TRUE(simB->start(dir.path("ttyB"))) << simB->lastError();

        test::writeFile(dir.path("serve.toml"),
                        "interval = 0.5\n"
                        "[[line]]\nname = \"a\"\nport = \"" +
                            dir.path("ttyA") +
                            "\"\ntimeout_ms = 200\n"
                            "[[line.station]]\naddress = 1\nname = \"oven-1\"\n"
                            "channels = [\"inlet\", \"outlet\", \"core\", \"lid\"]\n"
                            "[[line.station]]\naddress = 2\n[[line.station]]\naddress = 5\n"
                            "[[line]]\nname = \"b\"\nport = \"" +
                            dir.path("ttyB") +
                            "\"\ntimeout_ms = 200\n[[line.station]]\naddress = 1\n");
        service = std::make_unique<test::Child>(
            std::vector<std::string>{TMCTL_SERVE_PROGRAM, "--config", dir.path("serve.toml"),
                                     "--listen", "127.0.0.1:0"},
            dir.path("serve.out"), dir.path("serve.err"));
        int port = 0;
        ASSERT_TRUE(eventually(
            [&] {
                std::smatch match;
                const std::string log = test::readFile(dir.path("serve.err"));
                if (std::regex_search(log, match, std::regex("listening on 127.0.0.1:(\\d+)"))) {
                    port = std::stoi(match[1]);
                }
                return port != 0;
            },
            kPatience));

        test::writeFile(dir.path("prometheus.yml"),
                        "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                        "scrape_configs:\n  - job_name: tmctl\n    static_configs:\n"
                        "      - targets: ['127.0.0.1:" +
                            std::to_string(port) + "']\n");
        prometheusPort = test::freePort();
        prometheus = std::make_unique<test::Child>(
            std::vector<std::string>{"prometheus", "--config.file=" + dir.path("prometheus.yml"),
                                     "--storage.tsdb.path=" + dir.path("data"),
                                     "--web.listen-address=127.0.0.1:" +
                                         std::to_string(prometheusPort),
                                     "--log.level=warn"},
            dir.path("prometheus.out"), dir.path("prometheus.err"));
    }

    void TearDown() override {
        for (auto* child : {prometheus.get(), service.get()}) {
            if (child != nullptr) {
                child->signal(SIGTERM);
                child->waitExit(kPatience);
            }
        }
    }

    Series query(const std::string& promql) const {
        const auto reply =
            test::httpRequest(prometheusPort, "GET", "/api/v1/query?query=" + encoded(promql));
        Series out;
        static const std::regex kResult(
            R"re(\{"metric":\{([^}]*)\},"value":\[[0-9.]+,"([^"]*)"\]\})re");
        static const std::regex kLabel(R"re("(\w+)":"([^"]*)")re");
        for (std::sregex_iterator it(reply.body.begin(), reply.body.end(), kResult), end; it != end;
             ++it) {
            std::map<std::string, std::string> labels;
            const std::string text = (*it)[1];
            for (std::sregex_iterator l(text.begin(), text.end(), kLabel); l != end; ++l) {
                if ((*l)[1] != "__name__" && (*l)[1] != "instance" && (*l)[1] != "job") {
                    labels[(*l)[1]] = (*l)[2];
                }
            }
            out[labels] = (*it)[2];
        }
        return out;
    }

    ScratchDir dir;
    std::unique_ptr<modulesim::ModuleSimulator> simA;
    std::unique_ptr<modulesim::ModuleSimulator> simB;
    std::unique_ptr<test::Child> service;
    std::unique_ptr<test::Child> prometheus;
    int prometheusPort = 0;
};

TEST_F(WithPrometheus, EveryTemperatureAsTheModulesHoldThemAndAStationKilledAndBack) {
    Series temperatures;
    ASSERT_TRUE(eventually(
        [&] {
            temperatures = query("tmconsole_temperature_celsius");
            return temperatures.size() == 15;
        },
        kPatience))
        << temperatures.size() << " series; " << test::readFile(dir.path("prometheus.err"));
    using L = std::map<std::string, std::string>;
    const auto ch = [](std::string line, std::string address, std::string channel) {
        return L{{"line", line}, {"address", address}, {"channel", channel}};
    };
    auto named = ch("a", "1", "1");
    named.insert({{"station", "oven-1"}, {"sensor", "inlet"}});
    EXPECT_EQ(temperatures, (Series{
                                {named, "25.3"},
                                {[&] {
                                     auto l = ch("a", "1", "2");
                                     l.insert({{"station", "oven-1"}, {"sensor", "outlet"}});
                                     return l;
                                 }(),
                                 "-1.5"},
                                {[&] {
                                     auto l = ch("a", "1", "3");
                                     l.insert({{"station", "oven-1"}, {"sensor", "core"}});
                                     return l;
                                 }(),
                                 "0"},
                                {[&] {
                                     auto l = ch("a", "1", "4");
                                     l.insert({{"station", "oven-1"}, {"sensor", "lid"}});
                                     return l;
                                 }(),
                                 "100"},
                                {ch("a", "2", "1"), "20"},
                                {ch("a", "2", "2"), "21"},
                                {ch("a", "2", "4"), "23"},
                                {ch("a", "5", "1"), "-40"},
                                {ch("a", "5", "2"), "0"},
                                {ch("a", "5", "3"), "0.1"},
                                {ch("a", "5", "4"), "0.2"},
                                {ch("b", "1", "1"), "11.1"},
                                {ch("b", "1", "2"), "22.2"},
                                {ch("b", "1", "3"), "33.3"},
                                {ch("b", "1", "4"), "44.4"},
                            }));
    EXPECT_EQ(query("tmconsole_sensor_ok == 0"), (Series{{ch("a", "2", "3"), "0"}}));

    // Station b/1 killed: down, its temperatures gone; line a goes on.
    simB->setFault(modulesim::Fault::Silent);
    const std::size_t before = simA->requestCount();
    ASSERT_TRUE(eventually(
        [&] {
            return query("tmconsole_station_up{line=\"b\"}") ==
                       Series{{L{{"line", "b"}, {"address", "1"}}, "0"}} &&
                   query("tmconsole_temperature_celsius{line=\"b\"}").empty();
        },
        kPatience));
    EXPECT_NE(test::readFile(dir.path("serve.err")).find("line b: station 1 down: no reply"),
              std::string::npos);
    // Line a's rounds go on beside the dead station's line: counted until they have,
    // not at the moment b is seen down, which a loaded machine may reach first.
    EXPECT_TRUE(eventually([&] { return simA->requestCount() >= before + 6; }, kPatience))
        << "line a's rounds went on";
    EXPECT_EQ(query("tmconsole_temperature_celsius{line=\"a\"}").size(), 11U);

    simB->setFault(modulesim::Fault::None);
    ASSERT_TRUE(eventually(
        [&] {
            return query("tmconsole_station_up{line=\"b\"}") ==
                   Series{{L{{"line", "b"}, {"address", "1"}}, "1"}};
        },
        kPatience));
    EXPECT_EQ(query("tmconsole_temperature_celsius{line=\"b\"}").size(), 4U);
}

} // namespace
} // namespace serve
