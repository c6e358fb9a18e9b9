// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The service polling virtual modules behind their gateway faces on loopback: a line
// through Modbus TCP and one through RTU over TCP, read on /metrics.
#include "Child.h"
#include "HttpClient.h"

#include "Modules.h"
#include "modulesim/GatewayAddress.h"
#include "modulesim/ModuleSimulator.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <optional>
#include <regex>

namespace serve {
namespace {

constexpr std::chrono::milliseconds kPatience{30000};

class GatewayService : public ::testing::Test {
protected:
    void SetUp() override {
        tcp = startModule(modulesim::GatewayFraming::ModbusTcp, 0, {253, -15, 0, 1000});
        rtu = startModule(modulesim::GatewayFraming::RtuOverTcp, 0, {111, 222, 333, std::nullopt});
        ASSERT_TRUE(tcp && rtu);
        tcpName = tcp->listening().at(0).name();
        rtuName = rtu->listening().at(0).name();
        test::writeFile(dir.path("serve.toml"),
                        "interval = 0.2\n"
                        "[[line]]\nname = \"tcp\"\nport = \"" +
                            tcpName +
                            "\"\ntimeout_ms = 200\n[[line.station]]\naddress = 1\n"
                            "[[line]]\nname = \"rtu\"\nport = \"" +
                            rtuName + "\"\ntimeout_ms = 200\n[[line.station]]\naddress = 1\n");
        service = std::make_unique<test::Child>(
            std::vector<std::string>{TMCTL_SERVE_PROGRAM, "--config", dir.path("serve.toml"),
                                     "--listen", "127.0.0.1:0"},
            dir.path("serve.out"), dir.path("serve.err"));
        ASSERT_TRUE(test::eventually(
            [&] {
                std::smatch match;
                const std::string log = test::readFile(dir.path("serve.err"));
                if (std::regex_search(log, match, std::regex("listening on 127.0.0.1:(\\d+)"))) {
                    http = std::stoi(match[1]);
                }
                return http != 0;
            },
            kPatience))
            << test::readFile(dir.path("serve.err"));
    }

    void TearDown() override {
        if (service) {
            service->signal(SIGTERM);
            EXPECT_EQ(service->waitExit(kPatience), 0);
        }
    }

    // A module at station 1 with these temperatures behind a face on `port` (0: any).
    static std::unique_ptr<modulesim::ModuleSimulator>
    startModule(modulesim::GatewayFraming framing, std::uint16_t port,
                std::array<std::optional<std::int16_t>, 4> temperatures) {
        modulesim::SimulatorOptions options;
        options.module = ::test::moduleAt(1, temperatures);
        options.listen = {modulesim::GatewayAddress{framing, "127.0.0.1", port}};
        auto sim = std::make_unique<modulesim::ModuleSimulator>(options);
        if (!sim->start({})) {
            ADD_FAILURE() << sim->lastError();
            return nullptr;
        }
        return sim;
    }

    // Whether /metrics comes to hold every line given, and lacks every one forbidden.
    bool metricsShow(const std::vector<std::string>& lines,
                     const std::vector<std::string>& forbidden = {}) {
        return test::eventually(
            [&] {
                page = test::httpRequest(http, "GET", "/metrics").body;
                for (const std::string& line : lines) {
                    if (page.find(line + "\n") == std::string::npos) {
                        return false;
                    }
                }
                for (const std::string& text : forbidden) {
                    if (page.find(text) != std::string::npos) {
                        return false;
                    }
                }
                return true;
            },
            kPatience);
    }

    ScratchDir dir;
    std::unique_ptr<modulesim::ModuleSimulator> tcp;
    std::unique_ptr<modulesim::ModuleSimulator> rtu;
    std::string tcpName;
    std::string rtuName;
    std::unique_ptr<test::Child> service;
    int http = 0;
    std::string page; // the last /metrics read
};

TEST_F(GatewayService, PollsALineThroughEachFraming) {
    EXPECT_TRUE(metricsShow({
        "tmconsole_line_info{line=\"tcp\",port=\"" + tcpName + "\"} 1",
        "tmconsole_line_info{line=\"rtu\",port=\"" + rtuName + "\"} 1",
        "tmconsole_line_up{line=\"tcp\"} 1",
        "tmconsole_line_up{line=\"rtu\"} 1",
        "tmconsole_temperature_celsius{line=\"tcp\",address=\"1\",channel=\"1\"} 25.3",
        "tmconsole_temperature_celsius{line=\"tcp\",address=\"1\",channel=\"2\"} -1.5",
        "tmconsole_temperature_celsius{line=\"tcp\",address=\"1\",channel=\"4\"} 100.0",
        "tmconsole_temperature_celsius{line=\"rtu\",address=\"1\",channel=\"1\"} 11.1",
        "tmconsole_temperature_celsius{line=\"rtu\",address=\"1\",channel=\"3\"} 33.3",
        "tmconsole_sensor_ok{line=\"rtu\",address=\"1\",channel=\"4\"} 0",
        "tmconsole_station_up{line=\"rtu\",address=\"1\"} 1",
    })) << page
        << test::readFile(dir.path("serve.err"));
    EXPECT_EQ(page.find("tmconsole_temperature_celsius{line=\"rtu\",address=\"1\",channel=\"4\"}"),
              std::string::npos)
        << "a channel in error has no temperature";
    EXPECT_GT(tcp->requestCount(), 0U);
    EXPECT_GT(rtu->requestCount(), 0U);
}

// A gateway that goes away takes its line down with nothing left standing from it,
// the other line goes on, and the line comes back with the gateway.
TEST_F(GatewayService, AGatewayThatGoesAndReturns) {
    const std::string tcpTemperature = "tmconsole_temperature_celsius{line=\"tcp\"";
    ASSERT_TRUE(metricsShow(
        {"tmconsole_temperature_celsius{line=\"tcp\",address=\"1\",channel=\"1\"} 25.3"}))
        << page;
    const std::uint16_t port = tcp->listening().at(0).port;
    tcp.reset();
    EXPECT_TRUE(metricsShow({"tmconsole_line_up{line=\"tcp\"} 0"}, {tcpTemperature})) << page;
    EXPECT_NE(test::readFile(dir.path("serve.err")).find("line tcp: port lost: "),
              std::string::npos)
        << test::readFile(dir.path("serve.err"));
    const std::size_t before = rtu->requestCount();
    EXPECT_TRUE(metricsShow(
        {"tmconsole_temperature_celsius{line=\"rtu\",address=\"1\",channel=\"1\"} 11.1"}));
    EXPECT_TRUE(test::eventually([&] { return rtu->requestCount() >= before + 3; }, kPatience))
        << "the other line's rounds go on";

    tcp = startModule(modulesim::GatewayFraming::ModbusTcp, port, {200, 210, 220, 230});
    ASSERT_TRUE(tcp);
    EXPECT_TRUE(metricsShow(
        {"tmconsole_line_up{line=\"tcp\"} 1",
         "tmconsole_temperature_celsius{line=\"tcp\",address=\"1\",channel=\"1\"} 20.0"}))
        << page;
    EXPECT_NE(test::readFile(dir.path("serve.err")).find("line tcp: port " + tcpName + " back"),
              std::string::npos)
        << test::readFile(dir.path("serve.err"));
}

} // namespace
} // namespace serve
