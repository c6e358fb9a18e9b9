// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modbus/Mbap.h"
#include "modulesim/ModuleSimulator.h"
#include "modulesim/TcpFace.h"
#include "support/ScratchDir.h"

#include "support/ModuleSimTesting.h"

#include <gtest/gtest.h>

#include <memory>

namespace modulesim {
namespace {

using test::TcpClient;
using test::withCrc;

constexpr std::chrono::milliseconds kNoReplyWait{400};

modulesim::GatewayAddress loopback(modulesim::GatewayFraming framing) {
    return {framing, "127.0.0.1", 0};
}

// Reading the four temperatures from station 1 as Modbus TCP transaction `transaction`.
Bytes readTemperaturesAdu(std::uint16_t transaction, std::uint8_t unit = 1) {
    return {static_cast<std::uint8_t>(transaction >> 8),
            static_cast<std::uint8_t>(transaction & 0xFF),
            0x00,
            0x00,
            0x00,
            0x06,
            unit,
            0x03,
            0x00,
            0x28,
            0x00,
            0x04};
}

Bytes temperaturesAdu(std::uint16_t transaction) {
    return {static_cast<std::uint8_t>(transaction >> 8),
            static_cast<std::uint8_t>(transaction & 0xFF),
            0x00,
            0x00,
            0x00,
            0x0B,
            0x01,
            0x03,
            0x08,
            0x00,
            0xFD,
            0xFF,
            0xF1,
            0x00,
            0x00,
            0x03,
            0xE8};
}

const Bytes kReadTemperatures = withCrc({0x01, 0x03, 0x00, 0x28, 0x00, 0x04});
const Bytes kTemperatures =
    withCrc({0x01, 0x03, 0x08, 0x00, 0xFD, 0xFF, 0xF1, 0x00, 0x00, 0x03, 0xE8});

// The line's reply as each framing hands it to a client: a Modbus TCP gateway sends a
// frame only whole and with its CRC right, RTU over TCP passes every byte.
struct ShapeCase {
    const char* name;
    modulesim::GatewayFraming framing;
    Fault fault;
    std::vector<Bytes> expected; // per burst
};

class ModuleSimReplyFraming : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ModuleSimReplyFraming, ShapesEachBurst) {
    const ShapeCase& c = GetParam();
    ReplyFraming framing(c.framing, 0x0102);
    std::vector<Bytes> sent;
    for (const Burst& burst : planReply(kTemperatures, 8, 9600, c.fault)) {
        sent.push_back(framing.shape(burst));
    }
    EXPECT_EQ(sent, c.expected);
}

const Bytes kHalf(kTemperatures.begin(), kTemperatures.begin() + 6);
const Bytes kRest(kTemperatures.begin() + 6, kTemperatures.end());
Bytes corrupted() {
    Bytes bytes = kTemperatures;
    bytes.back() ^= 0xFF;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ModuleSimReplyFraming,
    ::testing::Values(
        ShapeCase{"TcpWhole", modulesim::GatewayFraming::ModbusTcp, Fault::None, {temperaturesAdu(0x0102)}},
        ShapeCase{"TcpBadCrcDropped", modulesim::GatewayFraming::ModbusTcp, Fault::BadCrc, {{}}},
        ShapeCase{"TcpSplitJoined",
                  modulesim::GatewayFraming::ModbusTcp,
                  Fault::Split,
                  {{}, temperaturesAdu(0x0102)}},
        ShapeCase{"TcpStrayDropped",
                  modulesim::GatewayFraming::ModbusTcp,
                  Fault::Stray,
                  {{}, temperaturesAdu(0x0102)}},
        ShapeCase{"RtuWhole", modulesim::GatewayFraming::RtuOverTcp, Fault::None, {kTemperatures}},
        ShapeCase{"RtuBadCrcPassed", modulesim::GatewayFraming::RtuOverTcp, Fault::BadCrc, {corrupted()}},
        ShapeCase{"RtuSplitPassed", modulesim::GatewayFraming::RtuOverTcp, Fault::Split, {kHalf, kRest}},
        ShapeCase{
            "RtuStrayPassed", modulesim::GatewayFraming::RtuOverTcp, Fault::Stray, {{0xFF}, kTemperatures}}),
    [](const auto& info) { return std::string(info.param.name); });

class ModuleSimTcp : public ::testing::Test {
protected:
    void start(modulesim::GatewayFraming framing) {
        options.listen = {loopback(framing)};
        sim = std::make_unique<ModuleSimulator>(options);
        ASSERT_TRUE(sim->start({})) << sim->lastError();
        ASSERT_EQ(sim->listening().size(), 1U);
        port = sim->listening()[0].port;
        ASSERT_NE(port, 0);
    }

    SimulatorOptions options;
    std::unique_ptr<ModuleSimulator> sim;
    std::uint16_t port = 0;
};

TEST_F(ModuleSimTcp, ModbusTcpAnswersUnderTheRequestsTransactionWithTheUnitAsStation) {
    start(modulesim::GatewayFraming::ModbusTcp);
    TcpClient client(port);
    client.send(readTemperaturesAdu(0x1234));
    EXPECT_EQ(toHex(client.receive(17)), toHex(temperaturesAdu(0x1234)));
    client.send(readTemperaturesAdu(0xBEEF));
    EXPECT_EQ(toHex(client.receive(17)), toHex(temperaturesAdu(0xBEEF)));
    // Unit 2 is no station on this line: the gateway sends nothing.
    client.send(readTemperaturesAdu(7, 2));
    EXPECT_TRUE(client.receive(1, kNoReplyWait).empty());

    ASSERT_TRUE(sim->waitForRequests(3, test::kPatience));
    const auto records = sim->requests();
    EXPECT_EQ(toHex(records[0].request), toHex(kReadTemperatures)) << "the line carries RTU";
    EXPECT_EQ(records[2].outcome, RequestOutcome::NotAnswered);
}

TEST_F(ModuleSimTcp, RtuOverTcpPassesFramesWithTheirCrcAndSkipsGarbage) {
    start(modulesim::GatewayFraming::RtuOverTcp);
    TcpClient client(port);
    client.send(kReadTemperatures);
    EXPECT_EQ(toHex(client.receive(kTemperatures.size())), toHex(kTemperatures));
    Bytes noisy{0xFF, 0x00};
    noisy.insert(noisy.end(), kReadTemperatures.begin(), kReadTemperatures.end());
    client.send(noisy);
    EXPECT_EQ(toHex(client.receive(kTemperatures.size())), toHex(kTemperatures));
}

TEST_F(ModuleSimTcp, ModbusTcpClientWithoutAHeaderIsClosedAndOthersAreServed) {
    start(modulesim::GatewayFraming::ModbusTcp);
    TcpClient quitter(port);
    quitter.close();
    TcpClient garbage(port);
    garbage.send({'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1'});
    EXPECT_TRUE(garbage.closedByServer());

    TcpClient first(port);
    TcpClient second(port);
    second.send(readTemperaturesAdu(2));
    first.send(readTemperaturesAdu(1));
    EXPECT_EQ(toHex(second.receive(17)), toHex(temperaturesAdu(2)));
    EXPECT_EQ(toHex(first.receive(17)), toHex(temperaturesAdu(1)));
}

TEST_F(ModuleSimTcp, RtuOverTcpOutlivesClientsThatCloseOrSendGarbage) {
    start(modulesim::GatewayFraming::RtuOverTcp);
    {
        TcpClient quitter(port);
        quitter.send({0x01, 0x03, 0x00}); // half a request, then gone
    }
    TcpClient garbage(port);
    garbage.send(Bytes(300, 0x55));
    TcpClient next(port);
    next.send(kReadTemperatures);
    EXPECT_EQ(toHex(next.receive(kTemperatures.size())), toHex(kTemperatures));
}

TEST_F(ModuleSimTcp, CollidingRepliesReachAnRtuClientGarbledAndAModbusTcpClientNotAtAll) {
    options.moreModules.push_back(test::moduleAt(1, 999));
    options.listen = {loopback(modulesim::GatewayFraming::RtuOverTcp), loopback(modulesim::GatewayFraming::ModbusTcp)};
    sim = std::make_unique<ModuleSimulator>(options);
    ASSERT_TRUE(sim->start({})) << sim->lastError();
    const auto faces = sim->listening();
    ASSERT_EQ(faces.size(), 2U);

    TcpClient rtu(faces[0].port);
    rtu.send(test::readId(1));
    const Bytes burst = rtu.receive(7);
    ASSERT_TRUE(sim->waitForRequests(1, test::kPatience));
    EXPECT_EQ(sim->requests()[0].outcome, RequestOutcome::Collided);
    EXPECT_EQ(toHex(burst), toHex(sim->requests()[0].reply));
    EXPECT_FALSE(hasValidCrc(burst));

    TcpClient tcp(faces[1].port);
    tcp.send({0x00, 0x09, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x21, 0x00, 0x01});
    EXPECT_TRUE(tcp.receive(1, kNoReplyWait).empty());
    ASSERT_TRUE(sim->waitForRequests(2, test::kPatience));
    EXPECT_EQ(sim->requests()[1].outcome, RequestOutcome::Collided);
}

TEST(ModuleSimTcpBesideTerminal, OneLineServedOnBothFaces) {
    ScratchDir dir;
    SimulatorOptions options;
    options.listen = {loopback(modulesim::GatewayFraming::ModbusTcp)};
    ModuleSimulator sim(options);
    ASSERT_TRUE(sim.start(dir.path("ttyMODULE"))) << sim.lastError();

    TcpClient network(sim.listening()[0].port);
    // Offset of channel 1 to -0.5 through the gateway, read back on the terminal.
    network.send({0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x01, 0xF4, 0xFF, 0xFB});
    EXPECT_EQ(network.receive(12).size(), 12U);
    test::SerialClient serial(dir.path("ttyMODULE"));
    serial.configure(B9600);
    EXPECT_EQ(toHex(serial.exchange(withCrc({0x01, 0x03, 0x01, 0xF4, 0x00, 0x01}), 7)),
              toHex(withCrc({0x01, 0x03, 0x02, 0xFF, 0xFB})));
}

TEST(ModuleSimTcpStart, AnAddressInUseIsRefusedNamingIt) {
    SimulatorOptions first;
    first.listen = {loopback(modulesim::GatewayFraming::ModbusTcp)};
    ModuleSimulator holder(first);
    ASSERT_TRUE(holder.start({})) << holder.lastError();

    SimulatorOptions second;
    second.listen = {holder.listening()[0]};
    ModuleSimulator refused(second);
    EXPECT_FALSE(refused.start({}));
    EXPECT_NE(refused.lastError().find(holder.listening()[0].name()), std::string::npos)
        << refused.lastError();

    ModuleSimulator nothing{SimulatorOptions{}};
    EXPECT_FALSE(nothing.start({}));
}

} // namespace
} // namespace modulesim
