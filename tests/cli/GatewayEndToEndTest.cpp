// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Harness.h"
#include "support/ModuleSimTesting.h"
#include "support/Process.h"
#include "support/ScratchDir.h"

#include "modulesim/GatewayAddress.h"
#include "modulesim/ModuleSimulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

namespace cli {
namespace {

using modulesim::ModuleSimulator;
using modulesim::SimulatorOptions;

const char* const kTemperaturesJson = R"({"address":1,"temperatures_c":[25.3,-1.5,0.0,100.0]})"
                                      "\n";
const char* const kDumpJson = "{\n  \"station_address\": 1,\n  \"baud\": 9600,\n  \"stop_bits\": "
                              "\"1\",\n  \"parity\": \"none\",\n  \"offsets_c\": [\n    0.0,\n    "
                              "0.0,\n    0.0,\n    0.0\n  ],\n  \"id\": 4660\n}\n";

// The virtual module behind its own gateway face on loopback, in one framing.
class GatewayEndToEnd : public ::testing::TestWithParam<modulesim::GatewayFraming> {
protected:
    void start(SimulatorOptions options = {}) {
        options.listen = {modulesim::GatewayAddress{GetParam(), "127.0.0.1", 0}};
        sim = std::make_unique<ModuleSimulator>(std::move(options));
        ASSERT_TRUE(sim->start({})) << sim->lastError();
        port = sim->listening().at(0).name();
    }

    test::RunResult tmctl(std::vector<std::string> args) {
        args.insert(args.end(), {"--port", port});
        return tool.run(args);
    }

    std::string writeFile(const std::string& name, const std::string& text) {
        const std::string path = dir.path(name);
        std::ofstream(path) << text;
        return path;
    }

    ScratchDir dir;
    std::unique_ptr<ModuleSimulator> sim;
    std::string port;
    test::Tmctl tool;
};

// One command against a fresh module: what it prints, and what the module holds after.
struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit;
    std::string out;
    std::string errHas; // in standard error; empty: nothing there
    std::function<void(const ModuleSimulator&)> check = [](const ModuleSimulator&) {};
};

TEST_P(GatewayEndToEnd, EachCommand) {
    const std::string keepLine = writeFile(
        "keep-line.json", R"({"station_address": 1, "baud": 9600, "stop_bits": "1", )"
                          R"("parity": "none", "offsets_c": [1.2, -0.3, 0.0, 0.7], "id": 4660})");
    const std::string newAddress = writeFile(
        "new-address.json", R"({"station_address": 4, "offsets_c": [0.5, 0, 0, 0], "id": 4660})");
    const std::string newLine =
        writeFile("new-line.json", R"({"baud": 19200, "offsets_c": [1.0, 0.0, 0.0, 0.0]})");
    const auto requests = [](std::size_t count) {
        return [count](const ModuleSimulator& sim) { EXPECT_EQ(sim.requestCount(), count); };
    };
    const Case cases[] = {
        {"read temps", {"read", "--json"}, 0, kTemperaturesJson, "", requests(1)},
        {"read offsets",
         {"read", "offsets", "--csv"},
         0,
         "address,offsets_c_1,offsets_c_2,offsets_c_3,offsets_c_4\n1,0.0,0.0,0.0,0.0\n",
         ""},
        {"read address",
         {"read", "address", "--json"},
         0,
         R"({"address":1,"station_address":1})"
         "\n",
         ""},
        {"read line",
         {"read", "line", "--json"},
         0,
         R"({"address":1,"baud":9600,"stop_bits":"1","parity":"none"})"
         "\n",
         ""},
        {"read id", {"read", "id"}, 0, "Address  1\nID       4660\n", ""},
        {"read all",
         {"read", "all", "--json"},
         0,
         R"({"address":1,"temperatures_c":[25.3,-1.5,0.0,100.0],)"
         R"("offsets_c":[0.0,0.0,0.0,0.0],"station_address":1,)"
         R"("baud":9600,"stop_bits":"1","parity":"none","id":4660})"
         "\n",
         "",
         requests(7)},
        {"set offset",
         {"set", "offset", "2", "-1.5", "--json"},
         0,
         R"({"address":1,"offsets_c":[0.0,-1.5,0.0,0.0]})"
         "\n",
         "",
         [](const ModuleSimulator& sim) { EXPECT_EQ(sim.snapshot().offset(1), -15); }},
        {"set offsets",
         {"set", "offsets", "1.5,-0.1,12.7,-12.8", "--json"},
         0,
         R"({"address":1,"offsets_c":[1.5,-0.1,12.7,-12.8]})"
         "\n",
         "",
         [](const ModuleSimulator& sim) {
             EXPECT_EQ(sim.snapshot().offset(2), 127);
             EXPECT_EQ(sim.snapshot().offset(3), -128);
         }},
        {"set address",
         {"set", "address", "9", "--json"},
         0,
         R"({"address":1,"station_address":9})"
         "\n",
         "at its next restart",
         [](const ModuleSimulator& sim) {
             EXPECT_EQ(sim.snapshot().configuredLine().address, 9);
             EXPECT_EQ(sim.snapshot().activeLine().address, 1);
         }},
        {"set address, restarted",
         {"set", "address", "9", "--restart", "--json"},
         0,
         R"({"address":9,"station_address":9})"
         "\n",
         "",
         [](const ModuleSimulator& sim) {
             EXPECT_EQ(sim.snapshot().activeLine().address, 9);
             EXPECT_EQ(sim.snapshot().restartCount(), 1);
         }},
        {"set line",
         {"set", "line", "--to-baud", "19200", "--to-parity", "even", "--json"},
         0,
         R"({"address":1,"baud":19200,"stop_bits":"1","parity":"even"})"
         "\n",
         "at its next restart",
         [](const ModuleSimulator& sim) {
             EXPECT_EQ(sim.snapshot().configuredLine(), (modulesim::LineSettings{1, 6, 0, 2}));
             EXPECT_EQ(sim.snapshot().restartCount(), 0);
         }},
        {"set line, restarted",
         {"set", "line", "--to-baud", "19200", "--restart"},
         2,
         "",
         "the gateway's own serial settings must change first",
         requests(0)},
        {"restart",
         {"restart", "--json"},
         0,
         R"({"address":1,"baud":9600,"stop_bits":"1","parity":"none"})"
         "\n",
         "tmctl: station 1 restarted; it answers at station 1, 9600 8N1\n",
         [](const ModuleSimulator& sim) { EXPECT_EQ(sim.snapshot().restartCount(), 1); }},
        {"dump", {"dump"}, 0, kDumpJson, ""},
        {"apply, the same line",
         {"apply", keepLine},
         0,
         "{\n  \"station_address\": 1,\n  \"baud\": 9600,\n  \"stop_bits\": \"1\",\n"
         "  \"parity\": \"none\",\n  \"offsets_c\": [\n    1.2,\n    -0.3,\n    0.0,\n    "
         "0.7\n  ],\n  \"id\": 4660\n}\n",
         "",
         [](const ModuleSimulator& sim) {
             EXPECT_EQ(sim.snapshot().offset(0), 12);
             EXPECT_EQ(sim.snapshot().offset(3), 7);
         }},
        {"apply, a new address",
         {"apply", newAddress},
         0,
         "{\n  \"station_address\": 4,\n  \"baud\": 9600,\n  \"stop_bits\": \"1\",\n"
         "  \"parity\": \"none\",\n  \"offsets_c\": [\n    0.5,\n    0.0,\n    0.0,\n    "
         "0.0\n  ],\n  \"id\": 4660\n}\n",
         "",
         [](const ModuleSimulator& sim) {
             EXPECT_EQ(sim.snapshot().activeLine().address, 4);
             EXPECT_EQ(sim.snapshot().offset(0), 5);
         }},
        {"apply, a new line",
         {"apply", newLine},
         2,
         "",
         "the gateway's own serial settings must change first",
         [](const ModuleSimulator& sim) {
             for (const auto& record : sim.requests()) {
                 EXPECT_EQ(record.request.at(1), 0x03) << "reads only";
             }
             EXPECT_EQ(sim.snapshot().offset(0), 0);
         }},
        {"watch",
         {"watch", "--count", "3", "--interval", "0.05", "--csv"},
         0,
         "",
         "watch: 3 samples, 0 skipped\n",
         requests(3)},
        {"scan",
         {"scan", "--to", "3", "--json", "--timeout", "200"},
         0,
         R"([{"address":1,"id":4660,"temperatures_c":[25.3,-1.5,0.0,100.0]}])"
         "\n",
         ""},
        {"find", {"find"}, 2, "", "find searches serial ports", requests(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.reset();
        start();
        const auto result = tmctl(c.args);
        EXPECT_EQ(result.exit, c.exit) << result.err;
        if (c.args.front() == "watch") {
            const std::regex row(R"(\d{4}-\d\d-\d\dT[0-9:.]+[+-]\d\d:\d\d,1,25.3,-1.5,0.0,100.0)");
            const auto rows =
                std::distance(std::sregex_iterator(result.out.begin(), result.out.end(), row),
                              std::sregex_iterator());
            EXPECT_EQ(rows, 3) << result.out;
        } else {
            EXPECT_EQ(result.out, c.out);
        }
        if (c.errHas.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
        }
        c.check(*sim);
    }
}

// Several modules on the line behind one gateway, each reached at its address.
// The gateway keeps its serial side at the old line, so the module cannot be
// looked for at its new one: the restart is sent once, nothing more.
TEST_P(GatewayEndToEnd, ARestartIntoANewLineIsSentAndTheGatewayLeftToTheUser) {
    start();
    ASSERT_EQ(tmctl({"set", "line", "--to-baud", "19200"}).exit, 0);
    const std::size_t before = sim->requestCount();
    const test::RunResult restart = tmctl({"restart"});
    EXPECT_EQ(restart.exit, 0) << restart.err;
    EXPECT_EQ(restart.out, "");
    EXPECT_NE(restart.err.find("took the restart; it now runs at 19200 8N1: set the gateway's "
                               "serial side to match"),
              std::string::npos)
        << restart.err;
    EXPECT_EQ(sim->snapshot().restartCount(), 1);
    // The address and the three line settings it holds, then the restart; no looking
    // for it after.
    EXPECT_EQ(sim->requestCount() - before, 5u);
}

TEST_P(GatewayEndToEnd, ScanFindsEveryModuleBehindTheGateway) {
    SimulatorOptions options;
    options.module.randomId = 101;
    options.moreModules = {modulesim::test::moduleAt(2, 202), modulesim::test::moduleAt(5, 505)};
    options.moreModules[1].temperatures = {1, 2, 3, std::nullopt};
    start(options);
    const auto result = tmctl({"scan", "--to", "8", "--json", "--timeout", "200"});
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, R"([{"address":1,"id":101,"temperatures_c":[25.3,-1.5,0.0,100.0]},)"
                          R"({"address":2,"id":202,"temperatures_c":[25.3,-1.5,0.0,100.0]},)"
                          R"({"address":5,"id":505,"temperatures_c":[0.1,0.2,0.3,null]}])"
                          "\n");
    EXPECT_EQ(result.err, "");

    const auto watch = tmctl({"watch", "--address", "2,5", "--count", "2", "--csv"});
    ASSERT_EQ(watch.exit, 0) << watch.err;
    EXPECT_NE(watch.out.find(",5,0.1,0.2,0.3,\n"), std::string::npos) << watch.out;
}

// The console's port map, read by the program itself, naming the gateway as COM5.
TEST_P(GatewayEndToEnd, APortMapEntryReachesTheGateway) {
    start();
    const ScratchDir config;
    std::filesystem::create_directories(config.path("tmconsole"));
    std::ofstream(config.path("tmconsole/tmconsole.conf")) << "[Ports]\nCOM5=" << port << "\n";
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"env", "XDG_CONFIG_HOME=" + config.path(""), TMCTL_PROGRAM});
        return RunProcess(args, std::chrono::seconds(10));
    };
    const ProcessRun ports = run({"ports", "--csv"});
    EXPECT_EQ(ports.status, 0) << ports.errors;
    EXPECT_NE(ports.output.find("5,COM5," + port + ",,network,\n"), std::string::npos)
        << ports.output;

    const ProcessRun read = run({"read", "--port", "COM5", "--json"});
    EXPECT_EQ(read.status, 0) << read.errors;
    EXPECT_EQ(read.output, kTemperaturesJson);
    EXPECT_EQ(sim->requestCount(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Framings, GatewayEndToEnd,
                         ::testing::Values(modulesim::GatewayFraming::ModbusTcp,
                                           modulesim::GatewayFraming::RtuOverTcp),
                         [](const auto& info) {
                             return info.param == modulesim::GatewayFraming::ModbusTcp
                                        ? "ModbusTcp"
                                        : "RtuOverTcp";
                         });

} // namespace
} // namespace cli
