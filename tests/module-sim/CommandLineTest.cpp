// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/CommandLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <sstream>

namespace modulesim {
namespace {

using Temperatures = std::array<std::optional<std::int16_t>, kChannelCount>;
using Offsets = std::array<std::int16_t, kChannelCount>;

TEST(ModuleSimCommandLine, DefaultsDescribeTheStandardModule) {
    std::string error;
    const auto options = parseCommandLine({"--link", "/tmp/x"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->link, "/tmp/x");
    EXPECT_EQ(options->module.line, (LineSettings{1, 5, 0, 0}));
    EXPECT_EQ(options->module.temperatures, (Temperatures{253, -15, 0, 1000}));
    EXPECT_EQ(options->module.offsets, (Offsets{0, 0, 0, 0}));
    EXPECT_EQ(options->module.randomId, 4660);
    EXPECT_EQ(options->fault, Fault::None);
}

TEST(ModuleSimCommandLine, EveryOptionInBothForms) {
    std::string error;
    const auto options =
        parseCommandLine({"--link=/tmp/y", "--address", "17", "--baud=19200", "--stop", "2",
                          "--parity", "even", "--temps", "21.5,err,-40,0.1",
                          "--offsets=-12.8,12.7,0,1.5", "--id", "0", "--fault", "split"},
                         error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->link, "/tmp/y");
    EXPECT_EQ(options->module.line, (LineSettings{17, 6, 2, 2}));
    EXPECT_EQ(options->module.temperatures, (Temperatures{215, std::nullopt, -400, 1}));
    EXPECT_EQ(options->module.offsets, (Offsets{-128, 127, 0, 15}));
    EXPECT_EQ(options->module.randomId, 0);
    EXPECT_EQ(options->fault, Fault::Split);
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

TEST(ModuleSimCommandLine, NextModuleTakesTheModuleOptionsThatFollow) {
    std::string error;
    const auto options =
        parseCommandLine(words("--link /tmp/x --address 4 --baud 19200 --id 7"
                               " --next-module --temps 1,2,3,4 --fault split"
                               " --next-module --address 20 --stop 2 --offsets 0,0,0,-1"),
                         error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->module.line, (LineSettings{4, 6, 0, 0}));
    EXPECT_EQ(options->module.randomId, 7);
    EXPECT_EQ(options->module.temperatures, (Temperatures{253, -15, 0, 1000}));
    EXPECT_EQ(options->fault, Fault::Split) << "the fault is the line's";
    ASSERT_EQ(options->moreModules.size(), 2U);
    // The next address and the previous module's line; the registers' defaults.
    EXPECT_EQ(options->moreModules[0].line, (LineSettings{5, 6, 0, 0}));
    EXPECT_EQ(options->moreModules[0].randomId, 4660);
    EXPECT_EQ(options->moreModules[0].temperatures, (Temperatures{10, 20, 30, 40}));
    EXPECT_EQ(options->moreModules[1].line, (LineSettings{20, 6, 2, 0}));
    EXPECT_EQ(options->moreModules[1].temperatures, (Temperatures{253, -15, 0, 1000}));
    EXPECT_EQ(options->moreModules[1].offsets, (Offsets{0, 0, 0, -10}));
}

TEST(ModuleSimCommandLine, ReadingAndArrivalOptionsBelongToTheirModule) {
    std::string error;
    const auto options =
        parseCommandLine(words("--link /tmp/x --noise 0.2 --drift -0.5 --next-module --address 1"
                               " --plug-in 0.5 --ignore-writes"),
                         error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->module.noiseTenths, 2);
    EXPECT_DOUBLE_EQ(options->module.driftTenthsPerMinute, -5);
    EXPECT_FALSE(options->module.plugIn);
    EXPECT_FALSE(options->module.ignoresWrites);
    ASSERT_EQ(options->moreModules.size(), 1U);
    EXPECT_EQ(options->moreModules[0].noiseTenths, 0);
    EXPECT_EQ(options->moreModules[0].plugIn, std::chrono::milliseconds(500));
    EXPECT_TRUE(options->moreModules[0].ignoresWrites);
}

TEST(ModuleSimCommandLine, NegativeNumbersAreValuesNotOptions) {
    std::string error;
    const auto options = parseCommandLine(
        {"--link", "/tmp/x", "--temps", "-1,2,3,4", "--offsets", "-0.5,0,0,0"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->module.temperatures, (Temperatures{-10, 20, 30, 40}));
    EXPECT_EQ(options->module.offsets, (Offsets{-5, 0, 0, 0}));
}

TEST(ModuleSimCommandLine, HelpListsEveryModuleOptionInOneColumn) {
    const std::string help = usageText();
    for (const char* line :
         {"\n  --address N    station address", "\n  --baud RATE    300", "\n  --stop         stop",
          "\n  --parity       parity", "\n  --temps        degrees", "\n  --offsets      degrees",
          "\n  --id N         random ID", "\n  --fault        none", "\n  --next-module  another",
          "\n  --noise DEG    degrees", "\n  --drift RATE   degrees", "\n  --plug-in SEC  off the",
          "\n  --ignore-writes"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << "\nin:\n" << help;
    }
}

TEST(ModuleSimCommandLine, OneModuleWithoutNextModule) {
    std::string error;
    const auto options = parseCommandLine({"--link", "/tmp/x", "--address", "247"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->moreModules.empty());
}

TEST(ModuleSimCommandLine, ListenAddressesBesideOrInsteadOfTheLink) {
    std::string error;
    const auto alone = parseCommandLine(
        {"--listen", "tcp://127.0.0.1:1502", "--listen=rtu+tcp://[::1]:4001"}, error);
    ASSERT_TRUE(alone) << error;
    EXPECT_EQ(alone->link, "");
    EXPECT_EQ(alone->listen,
              (std::vector<modulesim::GatewayAddress>{{modulesim::GatewayFraming::ModbusTcp, "127.0.0.1", 1502},
                                        {modulesim::GatewayFraming::RtuOverTcp, "::1", 4001}}));
    const auto beside =
        parseCommandLine({"--link", "/tmp/x", "--listen", "tcp://localhost"}, error);
    ASSERT_TRUE(beside) << error;
    EXPECT_EQ(beside->link, "/tmp/x");
    EXPECT_EQ(beside->listen,
              (std::vector<modulesim::GatewayAddress>{{modulesim::GatewayFraming::ModbusTcp, "localhost", 502}}));
}

TEST(ModuleSimCommandLine, BadListenAddressIsNamedInTheError) {
    for (const std::string bad : {"/dev/ttyUSB0", "127.0.0.1:502", "rtu+tcp://127.0.0.1",
                                  "tcp://127.0.0.1:0", "tcp://[::1"}) {
        std::string error;
        EXPECT_FALSE(parseCommandLine({"--listen", bad}, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

class ModuleSimCommandLineRejects : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ModuleSimCommandLineRejects, WithAReason) {
    std::string error;
    EXPECT_FALSE(parseCommandLine(GetParam(), error));
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    BadOptions, ModuleSimCommandLineRejects,
    ::testing::Values(
        std::vector<std::string>{}, std::vector<std::string>{"--address", "3"},
        std::vector<std::string>{"--link"},
        std::vector<std::string>{"--link", "/tmp/x", "--speed", "9600"},
        std::vector<std::string>{"--link", "/tmp/x", "--baud", "1234"},
        std::vector<std::string>{"--link", "/tmp/x", "--address", "0"},
        std::vector<std::string>{"--link", "/tmp/x", "--address", "248"},
        std::vector<std::string>{"--link", "/tmp/x", "--address", "1x"},
        std::vector<std::string>{"--link", "/tmp/x", "--stop", "3"},
        std::vector<std::string>{"--link", "/tmp/x", "--parity", "mark"},
        std::vector<std::string>{"--link", "/tmp/x", "--temps", "1,2,3"},
        std::vector<std::string>{"--link", "/tmp/x", "--temps", "1,2,3,x"},
        std::vector<std::string>{"--link", "/tmp/x", "--temps", "1,2,3,4000"},
        std::vector<std::string>{"--link", "/tmp/x", "--offsets", "0,0,0,12.8"},
        std::vector<std::string>{"--link", "/tmp/x", "--offsets", "0,0,err,0"},
        std::vector<std::string>{"--link", "/tmp/x", "--id", "65536"},
        std::vector<std::string>{"--link", "/tmp/x", "--id", "-1"},
        std::vector<std::string>{"--link", "/tmp/x", "--fault", "loud"},
        std::vector<std::string>{"--link", "/tmp/x", "--fault"},
        std::vector<std::string>{"--link", "/tmp/x", "--address", "247", "--next-module"},
        std::vector<std::string>{"--link", "/tmp/x", "--next-module", "--address", "0"},
        std::vector<std::string>{"--link", "/tmp/x", "--next-module", "--id", "70000"},
        std::vector<std::string>{"--link", "/tmp/x", "--next-module=2"},
        std::vector<std::string>{"--link", "/tmp/x", "--noise", "-0.1"},
        std::vector<std::string>{"--link", "/tmp/x", "--drift", "fast"},
        std::vector<std::string>{"--link", "/tmp/x", "--plug-in", "-1"},
        std::vector<std::string>{"--link", "/tmp/x", "--ignore-writes=1"},
        std::vector<std::string>{"--link", "/tmp/x", "stray-word"}));

} // namespace
} // namespace modulesim
