// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modbus/NetworkPort.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct GoodName {
    const char* name;
    NetworkFraming framing;
    const char* host;
    std::uint16_t port;
    const char* canonical;
};
void PrintTo(const GoodName& c, std::ostream* os) {
    *os << c.name;
}

class NetworkPortParses : public testing::TestWithParam<GoodName> {};

TEST_P(NetworkPortParses, IntoFramingHostAndPort) {
    const GoodName& c = GetParam();
    const auto parsed = ParseNetworkPort(c.name);
    ASSERT_TRUE(std::holds_alternative<NetworkPort>(parsed));
    const NetworkPort& port = std::get<NetworkPort>(parsed);
    EXPECT_EQ(port.framing, c.framing);
    EXPECT_EQ(port.host, c.host);
    EXPECT_EQ(port.port, c.port);
    EXPECT_EQ(NetworkPortName(port), c.canonical);
    EXPECT_TRUE(IsNetworkPortName(c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Names, NetworkPortParses,
    testing::Values(GoodName{"tcp://10.0.0.7", NetworkFraming::ModbusTcp, "10.0.0.7", 502,
                             "tcp://10.0.0.7:502"},
                    GoodName{"tcp://gw-hall2.plant:1502", NetworkFraming::ModbusTcp,
                             "gw-hall2.plant", 1502, "tcp://gw-hall2.plant:1502"},
                    GoodName{"rtu+tcp://10.0.0.7:4001", NetworkFraming::RtuOverTcp, "10.0.0.7",
                             4001, "rtu+tcp://10.0.0.7:4001"},
                    GoodName{"tcp://[::1]", NetworkFraming::ModbusTcp, "::1", 502,
                             "tcp://[::1]:502"},
                    GoodName{"rtu+tcp://[fe80::1:2]:65535", NetworkFraming::RtuOverTcp, "fe80::1:2",
                             65535, "rtu+tcp://[fe80::1:2]:65535"},
                    GoodName{"tcp://[fe80::1%eth0]:502", NetworkFraming::ModbusTcp, "fe80::1%eth0",
                             502, "tcp://[fe80::1%eth0]:502"},
                    GoodName{"rtu+tcp://[fe80::7%enp3s0.10]:4001", NetworkFraming::RtuOverTcp,
                             "fe80::7%enp3s0.10", 4001, "rtu+tcp://[fe80::7%enp3s0.10]:4001"}));

TEST(NetworkPort, LeavesSerialDeviceNamesAlone) {
    for (const char* name : {"/dev/ttyUSB0", "COM5", "", "tcp:/x", "TCP://host", "udp://h:1"}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(ParseNetworkPort(name))) << name;
        EXPECT_FALSE(IsNetworkPortName(name)) << name;
    }
}

struct BadName {
    const char* name;
    const char* why;
};
void PrintTo(const BadName& c, std::ostream* os) {
    *os << c.name;
}

class NetworkPortRefuses : public testing::TestWithParam<BadName> {};

TEST_P(NetworkPortRefuses, NamingTheNameAndWhy) {
    const BadName& c = GetParam();
    const auto parsed = ParseNetworkPort(c.name);
    ASSERT_TRUE(std::holds_alternative<PortNameError>(parsed));
    const std::string& message = std::get<PortNameError>(parsed).message;
    EXPECT_NE(message.find("\"" + std::string(c.name) + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
    EXPECT_TRUE(IsNetworkPortName(c.name));
}

INSTANTIATE_TEST_SUITE_P(Names, NetworkPortRefuses,
                         testing::Values(BadName{"tcp://", "names no host"},
                                         BadName{"tcp://:502", "names no host"},
                                         BadName{"rtu+tcp://10.0.0.7", "needs a port"},
                                         BadName{"tcp://host:0", "no TCP port from 1 to 65535"},
                                         BadName{"tcp://host:65536", "no TCP port from 1 to 65535"},
                                         BadName{"tcp://host:", "no TCP port from 1 to 65535"},
                                         BadName{"tcp://host:50x", "no TCP port from 1 to 65535"},
                                         BadName{"tcp://host:-1", "no TCP port from 1 to 65535"},
                                         BadName{"tcp://host/path", "not a name or an address"},
                                         BadName{"tcp://fe80::1", "not in brackets"},
                                         BadName{"tcp://[fe80::1", "no closing bracket"},
                                         BadName{"tcp://[]:502", "no IPv6 address"},
                                         BadName{"tcp://[host.example]:502", "no IPv6 address"},
                                         BadName{"tcp://[::1]502", "not \":PORT\""},
                                         BadName{"tcp://[fe80::1%]:502", "no interface name"},
                                         BadName{"tcp://[fe80::1%a/b]:502", "no interface name"},
                                         BadName{"tcp://[%eth0]:502", "no IPv6 address"}));

} // namespace
