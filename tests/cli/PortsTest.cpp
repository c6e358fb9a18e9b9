// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Harness.h"
#include "support/Pty.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace cli {
namespace {

// `tmctl ports` against a by-id folder of our own: two adapters (pseudo-terminals),
// one of them with a lasting name, a mapped device that is not there, gateways.
class Ports : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(named.ok());
        ASSERT_TRUE(plain.ok());
        std::filesystem::create_directory(byIdFolder);
        std::filesystem::create_symlink(named.slavePath(), byId);
        // Left behind by an adapter that went: leads nowhere, names nothing.
        std::filesystem::create_symlink(dir.path("ttyGONE"), byIdFolder + "/usb-gone-if00-port0");
        tool.serialById = byIdFolder;
    }

    test::RunResult ports(const std::string& format) { return tool.run({"ports", format}); }

    Pty named;
    Pty plain;
    ScratchDir dir;
    const std::string byIdFolder = dir.path("by-id");
    const std::string byId = byIdFolder + "/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
    const std::string absent = dir.path("ttyUSB7");
    test::Tmctl tool{{{1, named.slavePath(), "FT232R USB UART"},
                      {2, plain.slavePath(), ""},
                      {3, absent, ""},
                      {4, "tcp://10.0.0.5", ""},
                      {5, byId, ""},
                      {6, "rtu+tcp://gw:4001", ""}}};
};

TEST_F(Ports, EachDeviceWithItsStateAndLastingName) {
    const auto result = ports("--csv");
    ASSERT_EQ(result.exit, 0) << result.err;
    const std::string expected[] = {
        "number,port,device,description,state,by_id",
        "1,COM1," + named.slavePath() + ",FT232R USB UART,present," + byId,
        "2,COM2," + plain.slavePath() + ",,present,",
        "3,COM3," + absent + ",,missing,",
        "4,COM4,tcp://10.0.0.5,,network,",
        "5,COM5," + byId + ",,present," + byId,
        "6,COM6,rtu+tcp://gw:4001,,network,",
    };
    std::string all;
    for (const std::string& line : expected) {
        all += line + "\n";
    }
    EXPECT_EQ(result.out, all);
}

TEST_F(Ports, JsonGivesNullWhereThereIsNoLastingName) {
    const auto result = ports("--json");
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_NE(result.out.find(R"({"number":1,"port":"COM1","device":")" + named.slavePath() +
                              R"(","description":"FT232R USB UART","state":"present","by_id":")" +
                              byId + R"("})"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(R"({"number":3,"port":"COM3","device":")" + absent +
                              R"(","description":"","state":"missing","by_id":null})"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(R"({"number":4,"port":"COM4","device":"tcp://10.0.0.5",)"
                              R"("description":"","state":"network","by_id":null})"),
              std::string::npos)
        << result.out;
}

TEST(PortsTable, NewColumnsGoLastAndADashMarksNoName) {
    test::Tmctl tool{{{3, "/nonexistent/ttyUSB7", ""}, {4, "tcp://10.0.0.5", "gateway"}}};
    tool.serialById = "/nonexistent/by-id";
    const auto result = tool.run({"ports"});
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, "Number  Port  Device                Description  State    By-id name\n"
                          "3       COM3  /nonexistent/ttyUSB7               missing  -\n"
                          "4       COM4  tcp://10.0.0.5        gateway      network  -\n");
}

} // namespace
} // namespace cli
