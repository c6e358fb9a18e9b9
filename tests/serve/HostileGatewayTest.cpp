// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The service with a good line beside two hostile gateways on loopback: one that
// floods after each reply, one that answers with endless frames of another station.
// The good line keeps its cadence, the service its memory, and it stays up.
#include "Child.h"
#include "HttpClient.h"

#include "Modules.h"
#include "modulesim/GatewayAddress.h"
#include "modulesim/ModuleSimulator.h"
#include "support/FakeGateway.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

namespace serve {
namespace {

using namespace std::chrono_literals;
using Endless = GatewayFaults::Endless;

constexpr std::chrono::milliseconds kPatience{30000};
constexpr auto kInterval = 200ms;
constexpr auto kSpan = 4s;

std::unique_ptr<FakeGateway> hostile(FakeGateway::Framing framing, Endless endless) {
    GatewayFaults faults;
    faults.endless = endless;
    return std::make_unique<FakeGateway>(framing, faults);
}

// The service's resident memory, in KiB.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

TEST(HostileGateways, TheGoodLineKeepsItsCadenceAndTheServiceItsMemory) {
    ScratchDir dir;
    modulesim::SimulatorOptions options;
    options.module = ::test::moduleAt(1, {253, -15, 0, 1000});
    options.listen = {
        modulesim::GatewayAddress{modulesim::GatewayFraming::ModbusTcp, "127.0.0.1", 0}};
    modulesim::ModuleSimulator good(options);
    ASSERT_TRUE(good.start({})) << good.lastError();
    const auto flood = hostile(FakeGateway::Framing::ModbusTcp, Endless::Flood);
    const auto frames = hostile(FakeGateway::Framing::RtuOverTcp, Endless::Frames);
    const auto line = [](const std::string& name, const std::string& port) {
        return "[[line]]\nname = \"" + name + "\"\nport = \"" + port +
               "\"\ntimeout_ms = 200\n[[line.station]]\naddress = 1\n";
    };
    test::writeFile(dir.path("serve.toml"),
                    "interval = 0.2\n" + line("good", good.listening().at(0).name()) +
                        line("flood", flood->name()) + line("frames", frames->name()));
    test::Child service(
        {TMCTL_SERVE_PROGRAM, "--config", dir.path("serve.toml"), "--listen", "127.0.0.1:0"},
        dir.path("serve.out"), dir.path("serve.err"));
    int http = 0;
    ASSERT_TRUE(test::eventually(
        [&] {
            std::smatch match;
            const std::string log = test::readFile(dir.path("serve.err"));
            if (std::regex_search(log, match, std::regex("listening on 127.0.0.1:(\\d+)"))) {
                http = std::stoi(match[1]);
            }
            return http != 0 && frames->connections() > 0 && flood->connections() > 1;
        },
        kPatience))
        << test::readFile(dir.path("serve.err"));

    const std::size_t asked = good.requestCount();
    const long before = residentKiB(service.pid());
    std::this_thread::sleep_for(kSpan);
    const std::size_t rounds = good.requestCount() - asked;
    const long grown = residentKiB(service.pid()) - before;

    // 20 rounds due in the span; a loaded machine may run a few late.
    EXPECT_GE(rounds, 14U);
    EXPECT_LT(grown, 4 * 1024) << "KiB grown";
    const std::string page = test::httpRequest(http, "GET", "/metrics").body;
    EXPECT_NE(page.find("tmconsole_temperature_celsius{line=\"good\",address=\"1\",channel=\"1\"} "
                        "25.3\n"),
              std::string::npos)
        << page;
    const std::string log = test::readFile(dir.path("serve.err"));
    EXPECT_NE(log.find("is out of step"), std::string::npos) << log;
    // Its requests end, each at its time-out, and the line opens again.
    EXPECT_GE(frames->connections(), 2) << log;
    std::cout << "[ figure ] good line: " << rounds << " rounds in " << kSpan.count() << " s ("
              << kSpan / kInterval << " due); service memory grew " << grown
              << " KiB; the flooding gateway saw " << flood->connections()
              << " connections, the other " << frames->connections() << "\n";

    service.signal(SIGTERM);
    EXPECT_EQ(service.waitExit(kPatience), 0) << "the service stayed up, and stops as asked";
}

} // namespace
} // namespace serve
