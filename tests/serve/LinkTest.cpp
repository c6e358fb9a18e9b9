// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/poll/LineThreads.h"
#include "serve/poll/StationReader.h"
#include "support/FakeGateway.h"
#include "support/ScratchDir.h"

#include "Modules.h"
#include "link/PortLock.h"
#include "link/Sockets.h"
#include "modulesim/ModuleSimulator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <thread>

namespace serve {
namespace {

using namespace std::chrono_literals;
using modulesim::ModuleConfig;
using modulesim::ModuleSimulator;
using modulesim::SimulatorOptions;

using ::test::moduleAt;

// Three modules on one virtual line (station 2's channel 3 in error), polled
// through tmctl's link on the pseudo-terminal, real time.
class Link : public ::testing::Test {
protected:
    void SetUp() override {
        // Stations 1, 2 and 5 exist on the line and no others, so a test that wants a silent
        // station asks for an address outside these. Temperatures are in tenths, so 253 is 25.3
        // degrees.
        SimulatorOptions options;
        options.module = moduleAt(1, {253, -15, 0, 1000});
        options.moreModules = {moduleAt(2, {200, 210, std::nullopt, 230}),
                               moduleAt(5, {-400, 0, 1, 2})};
        sim = std::make_unique<ModuleSimulator>(options);
        // The simulator sets up the line at the path in port. A fatal failure in SetUp keeps the
        // test body from running, so no test polls a line that is not there.
        ASSERT_TRUE(sim->start(port)) << sim->lastError();
    }

    // A line on the simulator's port with a 200 ms interval and a 150 ms time-out. The addresses
    // are taken as given, whether or not a module has them.
    LineConfig line(std::vector<int> addresses) const {
        LineConfig out{"a", port, {}, 200ms, 150ms, std::nullopt, {}};
        for (const int address : addresses) {
            out.stations.push_back({address, "", {}});
        }
        return out;
    }

    // The first byte of an RTU request is the station's address, so this gives the order in which
    // stations were asked, repeats included. at() throws on an empty request rather than reading
    // past its end.
    std::vector<int> askedStations() const {
        std::vector<int> out;
        for (const auto& record : sim->requests()) {
            out.push_back(record.request.at(0));
        }
        return out;
    }

    // The order of these members matters: port is made from dir, and members are destroyed in
    // reverse, so the simulator goes before the folder that holds its port.
    ScratchDir dir;
    const std::string port = dir.path("ttyLINE");
    std::unique_ptr<ModuleSimulator> sim;
    std::vector<std::string> log;
    // Lines log from their own threads, as into standard error.
    std::mutex logMutex;
    // Captures this, so whatever is given the function must stop calling it before the fixture is
    // gone.
    Log keep = [this](const std::string& text) {
        std::lock_guard lock(logMutex);
        log.push_back(text);
    };
};

TEST_F(Link, OnceReadsEveryStationInTurnAsTheModulesHoldThem) {
    // No module has address 9. It is asked last and runs into the 150 ms time-out.
    const ServeConfig config{"t.toml", {line({1, 2, 5, 9})}};
    const auto lines = pollOnce(config, linkOpener(), keep);
    ASSERT_EQ(lines.size(), 1U);
    const LineStatus& status = lines[0];
    // One silent station does not bring the line down; up here goes with the port, while each
    // station has its own.
    EXPECT_TRUE(status.up);
    EXPECT_EQ(status.stations[0].temperatures, (Temperatures{253, -15, 0, 1000}));
    EXPECT_EQ(status.stations[1].temperatures, (Temperatures{200, 210, std::nullopt, 230}));
    EXPECT_EQ(status.stations[2].temperatures, (Temperatures{-400, 0, 1, 2}));
    EXPECT_EQ(status.stations[3].up, false);
    EXPECT_EQ(status.stations[3].temperatures, std::nullopt);
    // Exactly one time-out, with the single request to station 9 checked below, shows that a
    // silent station is not asked again within the round.
    EXPECT_EQ(status.stations[3].failures[static_cast<std::size_t>(FailureReason::Timeout)], 1U);
    EXPECT_EQ(askedStations(), (std::vector<int>{1, 2, 5, 9})) << "one request each, in turn";
    for (const auto& record : sim->requests()) {
        // Byte 1 is the function code; 0x03 reads holding registers.
        EXPECT_EQ(record.request.at(1), 0x03) << "reads only";
    }
}

TEST_F(Link, APortThatIsAbsentOrHeldIsReportedNotTakenOver) {
    // The test itself plays the other program: it holds the lock until the end of the body, so the
    // error expected below names this very process and its pid.
    const links::PortLock console(port);
    LineConfig absent = line({1});
    absent.name = "b";
    absent.port = dir.path("ttyNONE");
    const auto lines = pollOnce({"t.toml", {line({1}), absent}}, linkOpener(), keep);
    EXPECT_FALSE(lines[0].up);
    EXPECT_EQ(lines[0].portError, "port " + port + " is busy (" + program_invocation_short_name +
                                      ", pid " + std::to_string(getpid()) + ")");
    EXPECT_FALSE(lines[1].up);
    EXPECT_EQ(lines[1].portError, "port " + absent.port + " not found");
    // The simulator was running all along, so a count of zero shows that the held port was given
    // up before a request was sent.
    EXPECT_EQ(sim->requestCount(), 0U);
}

TEST_F(Link, LineThreadsPublishEachRoundAndCloseThePortWhenStopped) {
    // Declared outside the inner block because the threads publish into it; it must outlive them,
    // and is read only after they are gone.
    StatusBoard board;
    {
        const LineThreads threads({"t.toml", {line({1, 2})}}, linkOpener(), board, keep);
        // With two stations asked in turn, six requests are three rounds: 1, 2, 1, 2, 1, 2. Hence
        // at least 3 for station 1 below, and perhaps more if another round began before the stop.
        ASSERT_TRUE(sim->waitForRequests(6, 5s));
    }
    const auto lines = board.snapshot();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_GE(lines[0].stations[0].requests, 3U);
    EXPECT_EQ(lines[0].stations[1].temperatures, (Temperatures{200, 210, std::nullopt, 230}));
    // access gives 0 while the file exists, so any other result means the lock file was removed.
    EXPECT_NE(access(links::portLockPath(port).c_str(), F_OK), 0) << "the lock went with the port";
}

// systemd gives a stop 5 s: a line stuck connecting to a gateway that never
// answers (here a loopback listener whose queue is full) must not hold it up for
// the link's 3.5 s patience.
TEST(GatewayLink, AStopEndsALineStuckInAConnectAtOnce) {
    const DeafListener deaf;
    const std::string port = "tcp://127.0.0.1:" + std::to_string(deaf.port());
    StatusBoard board;
    // Held in an optional so that the destructor, which is the stop, can be run and timed at a
    // chosen moment.
    std::optional<LineThreads> threads;
    threads.emplace(
        ServeConfig{"t.toml", {LineConfig{"a", port, {}, 1s, 200ms, std::nullopt, {{1, "", {}}}}}},
        linkOpener(), board, [](const std::string&) {});
    // Long enough for the line's thread to be inside its connect.
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    threads.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// A link-local gateway is reached through the interface named after %: the
// address handed to connect carries that interface.
TEST(GatewayLink, ALinkLocalAddressKeepsItsInterface) {
    const auto found = links::sockets::resolveNumeric("fe80::1%lo", 502);
    ASSERT_EQ(found.size(), 1U);
    // Must hold before the bytes are copied into a sockaddr_in6 below, as another family has
    // another layout.
    ASSERT_EQ(found[0].family, AF_INET6);
    sockaddr_in6 address{};
    std::memcpy(&address, found[0].bytes.data(), sizeof address);
    EXPECT_EQ(address.sin6_scope_id, if_nametoindex("lo"));
    EXPECT_EQ(ntohs(address.sin6_port), 502);
}

// The same poll through network gateways, whose names the status shows.
TEST(GatewayLink, OnceReadsThroughEitherFramingAndReportsAGatewayThatRefuses) {
    FakeGateway tcp(FakeGateway::Framing::ModbusTcp);
    FakeGateway rtu(FakeGateway::Framing::RtuOverTcp);
    for (FakeGateway* gateway : {&tcp, &rtu}) {
        // Registers 0x0028 to 0x002B hold channels 1 to 4. Only the first and last are set, so the
        // two between are expected to read 0.
        gateway->setRegister(0x0028, 253);
        gateway->setRegister(0x002B, 1000);
    }
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(RefusingPort());
    const auto lineOn = [](const std::string& name, const std::string& port) {
        return LineConfig{name, port, {}, 200ms, 500ms, std::nullopt, {{1, "", {}}}};
    };
    // The three lines log from their own threads at once.
    std::mutex logMutex;
    std::vector<std::string> log;
    const auto lines = pollOnce(
        {"t.toml", {lineOn("a", tcp.name()), lineOn("b", rtu.name()), lineOn("c", refused)}},
        linkOpener(), [&](const std::string& text) {
            std::lock_guard lock(logMutex);
            log.push_back(text);
        });
    // Only the two gateways that answer; the refused line is checked on its own below, and must
    // not have kept these from being read.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(lines[i].up) << lines[i].portError;
        EXPECT_EQ(lines[i].stations[0].temperatures, (Temperatures{253, 0, 0, 1000}));
    }
    EXPECT_EQ(lines[0].port, tcp.name());
    EXPECT_FALSE(lines[2].up);
    EXPECT_EQ(lines[2].portError, "cannot connect to " + refused + ": Connection refused");
}

} // namespace
} // namespace serve
