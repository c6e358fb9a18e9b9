// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a load rig needs of the virtual module: readings it can recompute from the time
// (a sawtooth per channel), one station failing while the others answer, and a
// gateway that drops its clients.
#include "modulesim/ModuleModel.h"
#include "modulesim/ModuleSimulator.h"
#include "modulesim/Ramp.h"
#include "modulesim/StationFaults.h"

#include "support/ModuleSimTesting.h"

#include <gtest/gtest.h>

namespace modulesim {
namespace {

using namespace std::chrono_literals;
using test::TcpClient;
using test::withCrc;

struct RampCase {
    const char* name;
    double tenthsPerMinute;
    int span;
    std::chrono::microseconds elapsed;
    int expected;
};

class ModuleSimRamp : public ::testing::TestWithParam<RampCase> {};

TEST_P(ModuleSimRamp, ClimbsInWholeTenthsAndFallsBackBySpan) {
    const RampCase& c = GetParam();
    Ramp ramp;
    ramp.tenthsPerMinute[2] = c.tenthsPerMinute;
    ramp.spanTenths = c.span;
    EXPECT_EQ(rampTenths(ramp, 2, c.elapsed), c.expected);
    EXPECT_EQ(rampTenths(ramp, 0, c.elapsed), 0) << "a channel without a rate stays";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleSimRamp,
    ::testing::Values(RampCase{"Start", 60, 0, 0s, 0},
                      // One tenth a second: the tenth is reached at 1 s, not before.
                      RampCase{"JustBeforeATenth", 60, 0, 999'999us, 0},
                      RampCase{"OnATenth", 60, 0, 1s, 1},
                      RampCase{"ClimbsForEverWithoutSpan", 60, 0, 10min, 600},
                      RampCase{"FallsBackAtTheSpan", 60, 100, 100s, 0},
                      RampCase{"OneBeforeTheFall", 60, 100, 99s, 99},
                      RampCase{"SecondTooth", 60, 100, 250s, 50},
                      RampCase{"FallingRateStaysWithinSpan", -60, 100, 1s, 99}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleSimRampInModel, AddsToBaseAndOffsetAndLeavesAnErrorMarkAlone) {
    ModuleConfig config;
    config.ramp.tenthsPerMinute = {60, 120, 0, 30};
    config.ramp.spanTenths = 500;
    config.offsets[1] = 5;
    config.temperatures[3] = std::nullopt;
    ModuleModel model(config);
    model.setElapsed(10s);
    EXPECT_EQ(model.reportedTemperature(0), 253 + 10);
    EXPECT_EQ(model.reportedTemperature(1), -15 + 5 + 20);
    EXPECT_EQ(model.reportedTemperature(2), 0);
    EXPECT_EQ(model.reportedTemperature(3), kChannelError);
}

TEST(ModuleSimStationFaults, OneStationsFaultShapesOnlyItsOwnLoneReply) {
    StationFaults faults;
    faults.set(7, Fault::Silent);
    EXPECT_EQ(faults.forReply(Fault::None, {7}), Fault::Silent);
    EXPECT_EQ(faults.forReply(Fault::BadCrc, {7}), Fault::Silent) << "the station's own wins";
    EXPECT_EQ(faults.forReply(Fault::None, {8}), Fault::None);
    EXPECT_EQ(faults.forReply(Fault::BadCrc, {8}), Fault::BadCrc);
    EXPECT_EQ(faults.forReply(Fault::None, {7, 8}), Fault::None) << "a collision is the line's";
    faults.set(7, std::nullopt);
    EXPECT_EQ(faults.forReply(Fault::None, {7}), Fault::None);
}

class ModuleSimRigFaces : public ::testing::Test {
protected:
    void SetUp() override {
        options.moreModules.push_back(test::moduleAt(2, 222));
        options.listen = {{GatewayFraming::RtuOverTcp, "127.0.0.1", 0}};
        sim = std::make_unique<ModuleSimulator>(options);
        ASSERT_TRUE(sim->start({})) << sim->lastError();
        port = sim->listening().at(0).port;
    }

    SimulatorOptions options;
    std::unique_ptr<ModuleSimulator> sim;
    std::uint16_t port = 0;
};

TEST_F(ModuleSimRigFaces, AStationFaultLeavesTheOtherStationAnswering) {
    TcpClient client(port);
    sim->setStationFault(1, Fault::BadCrc);
    client.send(test::readId(1));
    const Bytes bad = client.receive(7);
    ASSERT_EQ(bad.size(), 7U);
    EXPECT_FALSE(hasValidCrc(bad));
    client.send(test::readId(2));
    EXPECT_EQ(toHex(client.receive(7)), toHex(test::idReply(2, 222)));

    sim->setStationFault(1, Fault::Silent);
    client.send(test::readId(1));
    EXPECT_TRUE(client.receive(1, 400ms).empty());
    sim->setStationFault(1, std::nullopt);
    client.send(test::readId(1));
    EXPECT_EQ(toHex(client.receive(7)), toHex(test::idReply(1, 4660)));
}

TEST_F(ModuleSimRigFaces, DroppedClientsAreClosedAndANewOneIsServed) {
    TcpClient before(port);
    before.send(test::readId(2));
    ASSERT_EQ(toHex(before.receive(7)), toHex(test::idReply(2, 222)));
    sim->dropClients();
    // The drop happens when the line next has work: the next request brings it.
    before.send(test::readId(2));
    EXPECT_TRUE(before.closedByServer());
    TcpClient after(port);
    after.send(test::readId(2));
    EXPECT_EQ(toHex(after.receive(7)), toHex(test::idReply(2, 222)));
}

TEST(ModuleSimOrigin, ALineStartedAgainCarriesOnItsRamp) {
    SimulatorOptions options;
    options.module.ramp.tenthsPerMinute = {600, 0, 0, 0}; // a degree a second
    options.origin = std::chrono::steady_clock::now() - 100s;
    options.listen = {{GatewayFraming::RtuOverTcp, "127.0.0.1", 0}};
    ModuleSimulator sim(options);
    ASSERT_TRUE(sim.start({})) << sim.lastError();
    TcpClient client(sim.listening().at(0).port);
    client.send(withCrc({0x01, 0x03, 0x00, 0x28, 0x00, 0x01}));
    const Bytes reply = client.receive(7);
    ASSERT_EQ(reply.size(), 7U);
    const int tenths = static_cast<std::int16_t>((reply[3] << 8) | reply[4]);
    // 100 s after the origin: 1,000 tenths climbed (a little more while the test runs).
    EXPECT_GE(tenths, 253 + 1000);
    EXPECT_LT(tenths, 253 + 1100);
}

} // namespace
} // namespace modulesim
