// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/ModuleBus.h"
#include "support/ScratchDir.h"

#include "support/ModuleSimTesting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace modulesim {
namespace {

using test::Subprocess;

class ModuleSimProgramBadOptions : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ModuleSimProgramBadOptions, PrintUsageAndExit2) {
    std::vector<std::string> argv{MODULE_SIM_PROGRAM};
    argv.insert(argv.end(), GetParam().begin(), GetParam().end());
    Subprocess program(argv);
    EXPECT_EQ(program.wait(), 2);
    EXPECT_NE(program.errorOutput().find("Usage: tmconsole-module-sim --link PATH"),
              std::string::npos)
        << program.errorOutput();
}

INSTANTIATE_TEST_SUITE_P(
    Options, ModuleSimProgramBadOptions,
    ::testing::Values(std::vector<std::string>{},
                      std::vector<std::string>{"--link", "/tmp/x", "--baud", "1234"},
                      std::vector<std::string>{"--link", "/tmp/x", "--fault", "loud"},
                      std::vector<std::string>{"--listen", "ttyUSB0"},
                      std::vector<std::string>{"--listen", "udp://127.0.0.1:502"}));

TEST(ModuleSimProgram, ListensOnlyWhereToldAndServesClientsInTurn) {
    const std::uint16_t modbusTcp = test::freeLoopbackPort();
    const std::uint16_t rtuOverTcp = test::freeLoopbackPort();
    const std::string tcpName = "tcp://127.0.0.1:" + std::to_string(modbusTcp);
    const std::string rtuName = "rtu+tcp://127.0.0.1:" + std::to_string(rtuOverTcp);
    Subprocess program({MODULE_SIM_PROGRAM, "--listen", tcpName, "--listen", rtuName});
    EXPECT_EQ(program.readLine(), "ready " + tcpName);
    EXPECT_EQ(program.readLine(), "ready " + rtuName);

    { test::TcpClient gone(modbusTcp); }
    test::TcpClient rtu(rtuOverTcp);
    rtu.send(test::readId(1));
    EXPECT_EQ(toHex(rtu.receive(7)), toHex(test::idReply(1, 4660)));
    EXPECT_EQ(program.readLine(), "rx: " + toHex(test::readId(1)));
    EXPECT_EQ(program.readLine(), "tx: " + toHex(test::idReply(1, 4660)));
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0) << program.errorOutput();
}

TEST(ModuleSimProgram, RefusesToReplaceAFile) {
    ScratchDir dir;
    const auto path = dir.path("file");
    std::ofstream(path) << "x";
    Subprocess program({MODULE_SIM_PROGRAM, "--link", path});
    EXPECT_EQ(program.wait(), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(ModuleSimProgram, ASecondModuleOnALinkInUseExits1AndTheFirstKeepsIt) {
    ScratchDir dir;
    const auto link = dir.path("ttyMODULE");
    Subprocess first({MODULE_SIM_PROGRAM, "--link", link});
    ASSERT_EQ(first.readLine(), "ready " + link) << first.errorOutput();
    const auto device = std::filesystem::read_symlink(link);

    Subprocess second({MODULE_SIM_PROGRAM, "--link", link});
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.errorOutput().find("tmconsole-module-sim: " + link + " is in use"),
              std::string::npos)
        << second.errorOutput();
    EXPECT_EQ(std::filesystem::read_symlink(link), device);

    test::SerialClient client(link);
    client.configure(B9600);
    const Bytes reply = test::withCrc({0x01, 0x03, 0x02, 0x12, 0x34});
    EXPECT_EQ(client.exchange(test::withCrc({0x01, 0x03, 0x00, 0x21, 0x00, 0x01}), reply.size()),
              reply);
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

class ModuleSimProgramRun : public ::testing::TestWithParam<int> {};

TEST_P(ModuleSimProgramRun, LogsFramesAndRemovesLinkOnSignal) {
    ScratchDir dir;
    const auto link = dir.path("ttyMODULE");
    Subprocess program(
        {MODULE_SIM_PROGRAM, "--link", link, "--baud", "19200", "--temps", "err,0,0,0"});
    ASSERT_EQ(program.readLine(), "ready " + link) << program.errorOutput();

    test::SerialClient client(link);
    client.configure(B19200);
    const Bytes reply = test::withCrc({0x01, 0x03, 0x02, 0xF8, 0x00});
    ASSERT_EQ(client.exchange(test::withCrc({0x01, 0x03, 0x00, 0x28, 0x00, 0x01}), reply.size()),
              reply);
    EXPECT_EQ(program.readLine(), "rx: 01 03 00 28 00 01 04 02");
    EXPECT_EQ(program.readLine(), "tx: " + toHex(reply));

    program.signal(GetParam());
    EXPECT_EQ(program.wait(), 0) << program.errorOutput();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(Signals, ModuleSimProgramRun, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

TEST(ModuleSimProgram, SeveralModulesAnswerApartAndCollideOnABroadcast) {
    ScratchDir dir;
    const auto link = dir.path("ttyMODULE");
    Subprocess program({MODULE_SIM_PROGRAM, "--link", link, "--id", "4369", "--next-module",
                        "--address", "9", "--id", "39321"});
    ASSERT_EQ(program.readLine(), "ready " + link) << program.errorOutput();

    test::SerialClient client(link);
    client.configure(B9600);
    const Bytes readSecond = test::withCrc({0x09, 0x03, 0x00, 0x21, 0x00, 0x01});
    const Bytes second = test::withCrc({0x09, 0x03, 0x02, 0x99, 0x99});
    EXPECT_EQ(toHex(client.exchange(readSecond, second.size())), toHex(second));
    const Bytes broadcast = test::withCrc({0x00, 0x03, 0x00, 0x21, 0x00, 0x01});
    const Bytes burst = superpose({test::withCrc({0x00, 0x03, 0x02, 0x11, 0x11}),
                                   test::withCrc({0x00, 0x03, 0x02, 0x99, 0x99})});
    EXPECT_EQ(toHex(client.exchange(broadcast, burst.size())), toHex(burst));
    EXPECT_EQ(program.readLine(), "rx: " + toHex(readSecond));
    EXPECT_EQ(program.readLine(), "tx: " + toHex(second));
    EXPECT_EQ(program.readLine(), "rx: " + toHex(broadcast));
    EXPECT_EQ(program.readLine(), "tx: " + toHex(burst));

    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0);
    EXPECT_NE(program.errorOutput().find("collision: stations 1, 9 answered at once"),
              std::string::npos)
        << program.errorOutput();
}

TEST(ModuleSimProgram, SaysWhichLineItMissedAFrameOn) {
    ScratchDir dir;
    const auto link = dir.path("ttyMODULE");
    Subprocess program({MODULE_SIM_PROGRAM, "--link", link, "--parity", "odd"});
    ASSERT_EQ(program.readLine(), "ready " + link) << program.errorOutput();
    test::SerialClient client(link);
    client.configure(B9600);
    const Bytes request = test::withCrc({0x01, 0x03, 0x00, 0x21, 0x00, 0x01});
    client.send(request);
    EXPECT_EQ(program.readLine(), "rx: " + toHex(request));
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0);
    EXPECT_NE(program.errorOutput().find("not heard: the line differs from the module's 9600 "
                                         "baud, 1 stop bits, parity odd"),
              std::string::npos)
        << program.errorOutput();
}

TEST(ModuleSimProgram, HelpNamesTheNextModuleOption) {
    Subprocess program({MODULE_SIM_PROGRAM, "--help"});
    const std::string firstLine = program.readLine().value_or("");
    const std::string rest = program.remainingOutput();
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(firstLine.rfind("Usage: tmconsole-module-sim --link PATH", 0), 0U) << firstLine;
    EXPECT_NE(rest.find("--next-module"), std::string::npos) << rest;
}

TEST(ModuleSimProgram, VersionIsTheProjectsAndNeedsNoLink) {
    Subprocess program({MODULE_SIM_PROGRAM, "--version"});
    EXPECT_EQ(program.readLine(), std::string("tmconsole-module-sim ") + MODULE_SIM_VERSION);
    EXPECT_EQ(program.wait(), 0) << program.errorOutput();
}

} // namespace
} // namespace modulesim
