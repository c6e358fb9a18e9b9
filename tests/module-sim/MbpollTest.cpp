// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/ModuleSimulator.h"
#include "support/ScratchDir.h"

#include "support/ModuleSimTesting.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>

namespace modulesim {
namespace {

// mbpoll is a standard Modbus master that we did not write (libmodbus underneath), so
// these tests check the module against someone else's reading of the protocol.
class ModuleSimMbpoll : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = test::findOnPath("mbpoll");
        if (!found) {
            GTEST_SKIP() << "mbpoll is not installed";
        }
        mbpoll = *found;
        sim = std::make_unique<ModuleSimulator>(options);
        ASSERT_TRUE(sim->start(link)) << sim->lastError();
    }

    struct Result {
        int status;
        std::map<int, int> values; // reference -> signed 16-bit value
        std::string output;
    };

    // Holding registers at 1-based `reference`; with `writeValue` a write, else a read.
    Result run(int reference, int count, std::optional<int> writeValue = std::nullopt,
               const std::string& baud = "9600", const std::string& timeout = "1",
               const std::string& station = "1") {
        std::vector<std::string> argv{mbpoll, "-m",    "rtu", "-a",   station,
                                      "-b",   baud,    "-P",  "none", "-s",
                                      "1",    "-t",    "4",   "-r",   std::to_string(reference),
                                      "-o",   timeout, "-1"};
        if (!writeValue) {
            argv.insert(argv.end(), {"-c", std::to_string(count), link});
        } else {
            // mbpoll takes a 16-bit register's value as 0..65535.
            argv.insert(argv.end(), {link, std::to_string(*writeValue & 0xFFFF)});
        }
        test::Subprocess process(argv);
        Result result{process.wait(), {}, process.remainingOutput() + process.errorOutput()};
        // "[41]: \t253" or "[42]: \t65521 (-15)"
        static const std::regex kValue(R"(\[(\d+)\]:\s+(\d+)(?: \((-?\d+)\))?)");
        for (std::sregex_iterator it(result.output.begin(), result.output.end(), kValue), end;
             it != end; ++it) {
            const auto& m = *it;
            result.values[std::stoi(m[1])] = std::stoi(m[3].matched ? m[3] : m[2]);
        }
        return result;
    }

    ScratchDir dir;
    const std::string link = dir.path("ttyMODULE");
    SimulatorOptions options;
    std::unique_ptr<ModuleSimulator> sim;
    std::string mbpoll;
};

TEST_F(ModuleSimMbpoll, ReadsTheFourTemperatures) {
    const auto result = run(0x28 + 1, 4);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.values, (std::map<int, int>{{41, 253}, {42, -15}, {43, 0}, {44, 1000}}))
        << result.output;
}

TEST_F(ModuleSimMbpoll, WritesAnOffsetWithFunction6AndReadsItBack) {
    const auto write = run(0x1F4 + 1, 1, -5);
    ASSERT_EQ(write.status, 0) << write.output;
    const auto records = sim->requests();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(toHex(records[0].request),
              toHex(test::withCrc({0x01, 0x06, 0x01, 0xF4, 0xFF, 0xFB})));

    const auto offsets = run(0x1F4 + 1, 4);
    ASSERT_EQ(offsets.status, 0) << offsets.output;
    EXPECT_EQ(offsets.values, (std::map<int, int>{{501, -5}, {502, 0}, {503, 0}, {504, 0}}));
    const auto temperature = run(0x28 + 1, 1);
    EXPECT_EQ(temperature.values, (std::map<int, int>{{41, 248}}));
}

TEST_F(ModuleSimMbpoll, RefusedOffsetIsReportedAndLeavesRegister) {
    const auto write = run(0x1F4 + 1, 1, 128);
    EXPECT_NE(write.status, 0) << write.output;
    ASSERT_EQ(sim->requestCount(), 1U) << write.output;
    EXPECT_EQ(toHex(sim->requests()[0].reply), toHex(test::withCrc({0x01, 0x86, 0x03})));
    EXPECT_EQ(sim->snapshot().offset(0), 0);
}

TEST_F(ModuleSimMbpoll, ReadsAndWritesTheStationAddress) {
    const auto before = run(0x01 + 1, 1);
    ASSERT_EQ(before.status, 0) << before.output;
    EXPECT_EQ(before.values, (std::map<int, int>{{2, 1}}));
    ASSERT_EQ(run(0x01 + 1, 1, 9).status, 0);
    // The module still answers at address 1 until it restarts.
    EXPECT_EQ(run(0x01 + 1, 1).values, (std::map<int, int>{{2, 9}}));
    EXPECT_EQ(sim->snapshot().configuredLine().address, 9);
}

TEST_F(ModuleSimMbpoll, TimesOutAtAnotherRate) {
    const auto result = run(0x28 + 1, 4, std::nullopt, "19200", "0.2");
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_TRUE(result.values.empty()) << result.output;
    ASSERT_EQ(sim->requestCount(), 1U);
    EXPECT_EQ(sim->requests()[0].outcome, RequestOutcome::LineMismatch);
}

class ModuleSimMbpollTwoModules : public ModuleSimMbpoll {
protected:
    ModuleSimMbpollTwoModules() {
        options.moreModules.push_back(options.module);
        options.moreModules[0].line.address = 2;
        options.moreModules[0].temperatures = {-400, 0, 0, 0};
    }
};

TEST_F(ModuleSimMbpollTwoModules, ReadsEachAtItsOwnAddressAndNothingElsewhere) {
    const auto first = run(0x28 + 1, 1);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(first.values, (std::map<int, int>{{41, 253}}));
    const auto second = run(0x28 + 1, 1, std::nullopt, "9600", "1", "2");
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.values, (std::map<int, int>{{41, -400}}));
    const auto absent = run(0x28 + 1, 1, std::nullopt, "9600", "0.2", "3");
    EXPECT_NE(absent.status, 0) << absent.output;
    EXPECT_TRUE(absent.values.empty()) << absent.output;
}

// mbpoll's Modbus TCP client against the module's gateway face.
class ModuleSimMbpollTcp : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = test::findOnPath("mbpoll");
        if (!found) {
            GTEST_SKIP() << "mbpoll is not installed";
        }
        mbpoll = *found;
        options.moreModules.push_back(test::moduleAt(2, 202));
        options.listen = {modulesim::GatewayAddress{modulesim::GatewayFraming::ModbusTcp, "127.0.0.1", 0}};
        sim = std::make_unique<ModuleSimulator>(options);
        ASSERT_TRUE(sim->start({})) << sim->lastError();
        port = std::to_string(sim->listening()[0].port);
    }

    std::pair<int, std::string> read(const std::string& station, int reference, int count) {
        test::Subprocess process({mbpoll, "-m", "tcp", "-a", station, "-t", "4", "-r",
                                  std::to_string(reference), "-c", std::to_string(count), "-o", "1",
                                  "-1", "127.0.0.1", "-p", port});
        const int status = process.wait();
        return {status, process.remainingOutput() + process.errorOutput()};
    }

    SimulatorOptions options;
    std::unique_ptr<ModuleSimulator> sim;
    std::string mbpoll;
    std::string port;
};

TEST_F(ModuleSimMbpollTcp, ReadsTheTemperaturesAndEachStationByItsUnitId) {
    const auto [status, output] = read("1", 0x28 + 1, 4);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[41]: \t253"), std::string::npos) << output;
    EXPECT_NE(output.find("[42]: \t65521 (-15)"), std::string::npos) << output;
    EXPECT_NE(output.find("[44]: \t1000"), std::string::npos) << output;

    const auto [idStatus, idOutput] = read("2", 0x21 + 1, 1);
    ASSERT_EQ(idStatus, 0) << idOutput;
    EXPECT_NE(idOutput.find("[34]: \t202"), std::string::npos) << idOutput;
    ASSERT_EQ(sim->requestCount(), 2U);
    EXPECT_EQ(toHex(sim->requests()[1].request), toHex(test::readId(2)));
}

} // namespace
} // namespace modulesim
