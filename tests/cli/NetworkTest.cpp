// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Harness.h"
#include "cli/Exit.h"
#include "support/FakeGateway.h"
#include "support/ModuleSimTesting.h"
#include "support/ScratchDir.h"
#include "support/TmctlVirtualClock.h"

#include "device/Quantities.h"
#include "link/NetworkLink.h"
#include "link/OpenLink.h"
#include "link/ReplyTimeout.h"
#include "link/Transaction.h"
#include "modbus/FrameCodec.h"
#include "modbus/Mbap.h"
#include "modulesim/ModuleSimulator.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <fstream>
#include <regex>

namespace cli {
namespace {

using namespace std::chrono_literals;
using Framing = FakeGateway::Framing;

std::uint16_t firstRegister(device::Quantity quantity) {
    return device::Info(quantity).firstRegister;
}

// The module's registers as a gateway's far side holds them: 25.3, -1.5, 0.0, 100.0 °C.
void holdModule(FakeGateway& gateway) {
    const std::uint16_t temperatures[] = {253, 0xFFF1, 0, 1000};
    for (std::uint16_t i = 0; i < 4; ++i) {
        gateway.setRegister(
            static_cast<std::uint16_t>(firstRegister(device::Quantity::Temperature) + i),
            temperatures[i]);
    }
}

const char* const kTemperaturesJson = R"({"address":1,"temperatures_c":[25.3,-1.5,0.0,100.0]})"
                                      "\n";

// read all: temperatures, offsets, address, the three line settings, the ID.
constexpr std::size_t kReadAllRequests = 7;

std::string framingName(Framing framing) {
    return framing == Framing::ModbusTcp ? "Modbus TCP" : "RTU over TCP";
}

// The station address of a request as it went on the stream.
int stationOf(Framing framing, const ByteArray& wire) {
    return wire.at(framing == Framing::ModbusTcp ? kMbapHeaderBytes - 1 : 0);
}

TEST(Gateway, ReadsAndWritesOverBothFramings) {
    for (const Framing framing : {Framing::ModbusTcp, Framing::RtuOverTcp}) {
        SCOPED_TRACE(framingName(framing));
        FakeGateway gateway(framing);
        holdModule(gateway);
        test::Tmctl tool;
        const auto read = tool.run({"read", "--port", gateway.name(), "--json"});
        ASSERT_EQ(read.exit, 0) << read.err;
        EXPECT_EQ(read.out, kTemperaturesJson);

        const auto one = tool.run(
            {"set", "offset", "2", "-1.5", "--port", gateway.name(), "--address", "7", "--json"});
        ASSERT_EQ(one.exit, 0) << one.err;
        EXPECT_EQ(gateway.reg(firstRegister(device::Quantity::Offset) + 1), 0xFFF1);

        const auto all = tool.run({"set", "offsets", "1,-1,0,12.7", "--port", gateway.name(),
                                   "--address", "7", "--json"});
        ASSERT_EQ(all.exit, 0) << all.err;
        EXPECT_EQ(all.out, R"({"address":7,"offsets_c":[1.0,-1.0,0.0,12.7]})"
                           "\n");

        const auto requests = gateway.requests();
        ASSERT_EQ(requests.size(), 5U) << "a read; a write and its read-back, twice";
        const int functions[] = {0x03, 0x06, 0x03, 0x10, 0x03};
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const ByteArray& wire = requests[i];
            EXPECT_EQ(stationOf(framing, wire), i == 0 ? 1 : 7) << i;
            if (framing == Framing::ModbusTcp) {
                EXPECT_EQ(wire.at(kMbapHeaderBytes), functions[i]) << i;
            } else {
                EXPECT_EQ(wire.at(1), functions[i]) << i;
                EXPECT_TRUE(CheckCRC(wire, static_cast<int>(wire.size()))) << i;
            }
        }
        EXPECT_EQ(gateway.connections(), 3) << "one connection per run";
    }
}

TEST(Gateway, ModbusTcpNumbersEachRequestsTransaction) {
    FakeGateway gateway(Framing::ModbusTcp);
    test::Tmctl tool;
    ASSERT_EQ(tool.run({"read", "all", "--port", gateway.name()}).exit, 0);
    const auto requests = gateway.requests();
    ASSERT_EQ(requests.size(), kReadAllRequests);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(MbapTransaction(requests[i]), i + 1);
    }
}

TEST(Gateway, AGatewayThatClosesAfterEachRequestIsReachedAgainEachTime) {
    for (const Framing framing : {Framing::ModbusTcp, Framing::RtuOverTcp}) {
        SCOPED_TRACE(framingName(framing));
        FakeGateway gateway(framing, {.closeAfterReply = true});
        test::Tmctl tool;
        const auto result = tool.run({"read", "all", "--port", gateway.name()});
        ASSERT_EQ(result.exit, 0) << result.err;
        EXPECT_EQ(gateway.requests().size(), kReadAllRequests) << "no request twice";
        EXPECT_EQ(gateway.connections(), static_cast<int>(kReadAllRequests));
    }
}

TEST(Gateway, AReplyToAnotherTransactionIsDroppedAndTheRightOneTaken) {
    FakeGateway gateway(Framing::ModbusTcp, {.strayTransaction = true});
    holdModule(gateway);
    test::Tmctl tool;
    const auto result = tool.run({"read", "--port", gateway.name(), "--json", "--verbose"});
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, kTemperaturesJson);
    EXPECT_NE(result.err.find(" received 00 65 00 00 00 0B 01 03 08 "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("(another transaction, dropped)"), std::string::npos) << result.err;
}

// What a run meets from a gateway that fails: the exit status and standard error,
// where P stands for the gateway's port.
TEST(Gateway, FaultsEndWithTheirExitStatusAndOneLine) {
    const struct {
        const char* name;
        Framing framing;
        FakeGateway::Faults faults;
        int exit;
        std::string err;
    } cases[] = {
        {"never answers",
         Framing::ModbusTcp,
         {.silent = true},
         4,
         "tmctl: no reply from station 1 on tcp://127.0.0.1:P (9600 8N1) within 150 ms\n"},
        {"never answers",
         Framing::RtuOverTcp,
         {.silent = true},
         4,
         "tmctl: no reply from station 1 on rtu+tcp://127.0.0.1:P (9600 8N1) within 150 ms\n"},
        {"half a frame, then closes",
         Framing::ModbusTcp,
         {.halfFrameOnce = true},
         4,
         "tmctl: no valid reply from station 1 on tcp://127.0.0.1:P (9600 8N1): the "
         "connection closed in the middle of the reply\n"},
        {"half a frame, then closes",
         Framing::RtuOverTcp,
         {.halfFrameOnce = true},
         4,
         "tmctl: no valid reply from station 1 on rtu+tcp://127.0.0.1:P (9600 8N1): the "
         "connection closed in the middle of the reply\n"},
        {"the module behind does not answer",
         Framing::ModbusTcp,
         {.noTarget = true},
         4,
         "tmctl: no reply from station 1 through tcp://127.0.0.1:P: the gateway answered "
         "exception 11 (Target device failed to respond)\n"},
        {"bad CRC",
         Framing::RtuOverTcp,
         {.badCrc = [](int) { return true; }},
         4,
         "tmctl: no valid reply from station 1 on rtu+tcp://127.0.0.1:P (9600 8N1): "
         "Invalid CRC\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " over " + framingName(c.framing));
        FakeGateway gateway(c.framing, c.faults);
        test::Tmctl tool;
        const auto result = tool.run({"read", "--port", gateway.name(), "--timeout", "150"});
        EXPECT_EQ(result.exit, c.exit);
        EXPECT_EQ(result.err, std::regex_replace(c.err, std::regex(":P([ :])"),
                                                 ":" + std::to_string(gateway.port()) + "$1"));
        EXPECT_EQ(result.out, "");
    }
}

TEST(Gateway, TheNextRequestAfterACutReplyConnectsAgain) {
    FakeGateway gateway(Framing::RtuOverTcp, {.halfFrameOnce = true});
    holdModule(gateway);
    const auto link = openLink(gateway.name(), Line{}, 1000ms);
    EXPECT_TRUE(
        link->readRegisters(1, firstRegister(device::Quantity::Temperature), 4).noReply().garbled);
    const auto again = link->readRegisters(1, firstRegister(device::Quantity::Temperature), 4);
    ASSERT_TRUE(again.answered()) << again.noReply().message;
    EXPECT_EQ(again.value(), (std::vector<std::uint16_t>{253, 0xFFF1, 0, 1000}));
    EXPECT_EQ(gateway.connections(), 2);
}

TEST(Gateway, AGatewayThatCannotBeReachedIsAPortFault) {
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(RefusingPort());
    const struct {
        std::string port;
        std::string err;
    } cases[] = {
        {refused, "tmctl: cannot connect to " + refused + ": Connection refused\n"},
        {"rtu+tcp://nohost.invalid:4001",
         "tmctl: cannot connect to rtu+tcp://nohost.invalid:4001: host nohost.invalid unknown"},
    };
    for (const auto& c : cases) {
        test::Tmctl tool;
        const auto result = tool.run({"read", "--port", c.port});
        EXPECT_EQ(result.exit, 3) << c.port;
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    }
}

TEST(Gateway, AGatewayThatDoesNotAcceptInTimeIsAPortFault) {
    const DeafListener deaf;
    const std::string name = "tcp://127.0.0.1:" + std::to_string(deaf.port());
    const auto address = std::get<NetworkPort>(ParseNetworkPort(name));
    try {
        links::NetworkLink link(address, Line{}, 1000ms, nullptr, 200ms);
        ADD_FAILURE() << "connected";
    } catch (const LinkError& failure) {
        EXPECT_EQ(exitOf(failure.fault()), Exit::Port);
        EXPECT_STREQ(failure.what(),
                     ("cannot connect to " + name + ": no answer within 200 ms").c_str());
    }
}

TEST(Gateway, NamesThatDoNotParseAreBadUsageNamingThem) {
    for (const std::string name :
         {"tcp://", "rtu+tcp://gateway", "tcp://[fe80::1", "tcp://gw:0", "tcp://fe80::1:502"}) {
        test::Tmctl tool;
        const auto result = tool.run({"read", "--port", name});
        EXPECT_EQ(result.exit, 2) << name;
        EXPECT_EQ(result.err.rfind("tmctl: --port: port name \"" + name + "\" ", 0), 0U)
            << result.err;
    }
}

TEST(Gateway, FindAndALineMoveAreRefusedBeforeAnyFrame) {
    FakeGateway gateway(Framing::ModbusTcp);
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"find", "--port", gateway.name()}, "find searches serial ports"},
        {{"find", "--ports", "/dev/ttyS0," + gateway.name()}, "find searches serial ports"},
        {{"set", "line", "--to-baud", "19200", "--restart", "--port", gateway.name()},
         "the gateway's own serial settings must change first"},
    };
    for (const auto& c : cases) {
        test::Tmctl tool;
        const auto result = tool.run(c.args);
        EXPECT_EQ(result.exit, 2) << c.args.front();
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    EXPECT_EQ(gateway.connections(), 0);
}

TEST(Gateway, ApplyOfANewLineIsRefusedBeforeAnyWrite) {
    FakeGateway gateway(Framing::RtuOverTcp);
    ScratchDir dir;
    const std::string file = dir.path("m.json");
    std::ofstream(file) << R"({"baud": 19200, "offsets_c": [1.0, 0.0, 0.0, 0.0]})";
    test::Tmctl tool;
    const auto result = tool.run({"apply", file, "--port", gateway.name()});
    EXPECT_EQ(result.exit, 2);
    EXPECT_NE(result.err.find("the gateway's own serial settings must change first"),
              std::string::npos)
        << result.err;
    for (const ByteArray& request : gateway.requests()) {
        EXPECT_EQ(request.at(1), 0x03) << "reads only";
    }
}

TEST(Gateway, FindLeavesMappedNetworkPortsOut) {
    test::Tmctl tool({{5, "rtu+tcp://10.0.0.7:4001", ""}});
    const auto result = tool.run({"find"});
    EXPECT_EQ(result.exit, 3);
    EXPECT_EQ(result.err, "tmctl: COM5 (rtu+tcp://10.0.0.7:4001) is a network port; find leaves "
                          "it out\ntmctl: no serial port found\n");
}

TEST(Gateway, ReplyTimeOutAddsTheNetworkMarginForNetworkPortsOnly) {
    const struct {
        const char* port;
        int baud;
        long long ms;
    } cases[] = {
        {"/dev/ttyUSB0", 9600, 79},
        {"tcp://gw", 9600, 179},
        {"rtu+tcp://gw:4001", 9600, 179},
        {"rtu+tcp://gw:4001", 115200, 153},
        {"COM3", 115200, 53},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaultReplyTimeout(c.port, c.baud).count(), c.ms) << c.port << " " << c.baud;
    }
}

// --verbose on standard error: each frame with its local time, as the console
// writes frames; the wall clock virtual, the zone UTC.
class Verbose : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    test::RunResult run(std::vector<std::string> args) {
        std::ostringstream out;
        std::ostringstream err;
        std::atomic<bool> stop{false};
        Environment env{
            out,   err, false, libModbusOpener(), [] { return std::vector<PortInfo>{}; },
            clock, stop};
        test::RunResult result;
        result.exit = runTmctl(args, env);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    TmctlVirtualClock clock;
};

TEST_F(Verbose, SentReceivedBadCrcAndLateBytesOneLineEach) {
    // The first answer trails two stray bytes; the second has a bad CRC.
    FakeGateway gateway(Framing::RtuOverTcp,
                        {.trailing = {{1, {0xAA, 0x55}}}, .badCrc = [](int k) { return k == 2; }});
    holdModule(gateway);
    const auto result = run({"read", "all", "--port", gateway.name(), "-v", "--timeout", "1000"});
    EXPECT_EQ(result.exit, 4);
    EXPECT_EQ(result.out, "") << "frames never go to standard output";
    ByteArray offsets = AppendCrc({0x01, 0x03, 0x08, 0, 0, 0, 0, 0, 0, 0, 0});
    offsets.back() ^= 0xFF;
    const std::string t = "2027-01-15T08:00:00.000+00:00 ";
    EXPECT_EQ(result.err, t + "sent     " +
                              GetHEXString(AppendCrc(links::readRequest(1, 0x0028, 4))) + "\n" + t +
                              "received " +
                              GetHEXString(AppendCrc({0x01, 0x03, 0x08, 0x00, 0xFD, 0xFF, 0xF1,
                                                      0x00, 0x00, 0x03, 0xE8})) +
                              "\n" + t + "late     AA 55\n" + t + "sent     " +
                              GetHEXString(AppendCrc(links::readRequest(1, 0x01F4, 4))) + "\n" + t +
                              "received " + GetHEXString(offsets) + " (bad CRC)\n" +
                              "tmctl: no valid reply from station 1 on " + gateway.name() +
                              " (9600 8N1): Invalid CRC\n");
}

TEST(VerboseSerial, ShowsTheFramesOfTheSerialLineWithABadCrc) {
    ScratchDir dir;
    const std::string link = dir.path("ttyMODULE");
    modulesim::SimulatorOptions options;
    options.fault = modulesim::Fault::BadCrc;
    modulesim::ModuleSimulator sim(options);
    ASSERT_TRUE(sim.start(link)) << sim.lastError();
    test::Tmctl tool;
    const auto result = tool.run({"read", "--port", link, "--verbose"});
    EXPECT_EQ(result.exit, 4);
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d )";
    EXPECT_TRUE(std::regex_match(
        result.err,
        std::regex(stamp + "sent     " + GetHEXString(AppendCrc(links::readRequest(1, 0x0028, 4))) +
                   "\n" + stamp +
                   "received 01 03 08 00 FD FF F1 00 00 03 E8 [0-9A-F]{2} "
                   "[0-9A-F]{2} \\(bad CRC\\)\ntmctl: no valid reply .*\n")))
        << result.err;
}

TEST(VerboseSerial, AReplyAfterItsTimeOutIsShownLateBeforeTheNextRequest) {
    ScratchDir dir;
    const std::string link = dir.path("ttyMODULE");
    modulesim::ModuleSimulator sim;
    ASSERT_TRUE(sim.start(link)) << sim.lastError();
    test::Tmctl tool;
    // No reply comes within 1 ms; the first comes while the watch waits for its next sample.
    const auto result = tool.run(
        {"watch", "--count", "2", "--interval", "0.3", "--port", link, "--timeout", "1", "-v"});
    const std::string sent =
        " sent     " + GetHEXString(AppendCrc(links::readRequest(1, 0x0028, 4)));
    const std::size_t first = result.err.find(sent);
    const std::size_t late = result.err.find(" late     ");
    ASSERT_NE(late, std::string::npos) << result.err;
    EXPECT_LT(first, late);
    EXPECT_NE(result.err.find("D0 7C\n", late), std::string::npos)
        << "the reply's CRC ends the late bytes: " << result.err;
    EXPECT_LT(late, result.err.find(sent, late)) << "shown before the second request";
}

} // namespace
} // namespace cli
