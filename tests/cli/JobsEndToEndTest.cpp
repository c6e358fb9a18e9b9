// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Harness.h"
#include "support/ScratchDir.h"

#include "link/PortLock.h"
#include "modulesim/ModuleSimulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace cli {
namespace {

using namespace std::chrono_literals;
using modulesim::ModuleConfig;
using modulesim::ModuleSimulator;
using modulesim::SimulatorOptions;

ModuleConfig moduleWithId(std::uint16_t id, std::uint8_t address = 1) {
    ModuleConfig module;
    module.randomId = id;
    module.line.address = address;
    return module;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The write requests (function 0x06 or 0x10) a module's line received.
std::size_t writesSeen(const ModuleSimulator& sim) {
    std::size_t writes = 0;
    for (const auto& record : sim.requests()) {
        writes += record.request.at(1) == 0x06 || record.request.at(1) == 0x10 ? 1 : 0;
    }
    return writes;
}

// The technician's jobs against virtual modules on pseudo-terminals, in real time.
class Jobs : public ::testing::Test {
protected:
    ModuleSimulator& start(SimulatorOptions options, const std::string& link) {
        sims.push_back(std::make_unique<ModuleSimulator>(std::move(options)));
        EXPECT_TRUE(sims.back()->start(link)) << sims.back()->lastError();
        return *sims.back();
    }

    // A short reply time-out keeps the waits for absent stations quick.
    test::RunResult tmctl(std::vector<std::string> args, const std::string& port) {
        args.insert(args.end(), {"--port", port, "--timeout", "200"});
        return tool.run(args);
    }

    ScratchDir dir;
    const std::string link = dir.path("ttyBUS");
    std::vector<std::unique_ptr<ModuleSimulator>> sims;
    test::Tmctl tool;
};

TEST_F(Jobs, CommissionGivesThreeModulesArrivingAtTheFactoryAddressTheirStations) {
    SimulatorOptions options;
    options.module = moduleWithId(101);
    for (const std::uint16_t id : {202, 303}) {
        options.moreModules.push_back(moduleWithId(id));
        options.moreModules.back().plugIn = 300ms;
    }
    // Station 13 is taken already: skipped.
    options.moreModules.push_back(moduleWithId(999, 13));
    ModuleSimulator& sim = start(options, link);
    const std::string record = dir.path("commission.csv");

    const auto result =
        tmctl({"commission", "--first", "12", "--last", "15", "--record", record, "--json"}, link);
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(sim.snapshot(0).activeLine().address, 12);
    EXPECT_EQ(sim.snapshot(1).activeLine().address, 14);
    EXPECT_EQ(sim.snapshot(2).activeLine().address, 15);
    EXPECT_NE(result.err.find("module 101 is now station 12; connect the next one"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("address 13 answers already: skipped"), std::string::npos);
    EXPECT_NE(result.err.find("module 303 is now station 15; that was the last address"),
              std::string::npos);
    EXPECT_NE(result.out.find(R"("id":202,"address":14,"line":"9600 8N1","result":"ok")"),
              std::string::npos)
        << result.out;

    const auto rows = linesOf(readFile(record));
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0], "time,port,id,address,line,result");
    // 2027-... with the UTC offset, then the port, the ID, the address, the line.
    EXPECT_NE(rows[1].find("," + link + ",101,12,9600 8N1,ok"), std::string::npos) << rows[1];
    EXPECT_NE(rows[3].find(",303,15,9600 8N1,ok"), std::string::npos) << rows[3];
}

TEST_F(Jobs, CommissionGivesTheLineAsWellAndChecksTheModuleThere) {
    ModuleSimulator& sim = start({}, link);
    const auto result =
        tmctl({"commission", "--first", "7", "--last", "7", "--set-line", "19200,8E1"}, link);
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(sim.snapshot().activeLine(), (modulesim::LineSettings{7, 6, 0, 2}));
    EXPECT_NE(result.out.find("19200 8E1"), std::string::npos) << result.out;
}

TEST_F(Jobs, CommissionRefusesTwoModulesAtOnceAndWritesNothing) {
    SimulatorOptions options;
    options.module = moduleWithId(101);
    options.moreModules.push_back(moduleWithId(202));
    ModuleSimulator& sim = start(options, link);
    std::thread ctrlC([this] {
        std::this_thread::sleep_for(2500ms);
        tool.stop = true;
    });
    const auto result = tmctl({"commission", "--first", "12"}, link);
    ctrlC.join();
    EXPECT_EQ(result.exit, 130) << result.err;
    const std::string said = "two or more modules answer at address 1: connect one at a time";
    const auto first = result.err.find(said);
    ASSERT_NE(first, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(said, first + 1), std::string::npos) << "said once";
    EXPECT_NE(result.err.find("commission interrupted: 0 modules commissioned"), std::string::npos);
    EXPECT_GE(sim.requestCount(), 2U) << "asked again each second";
    EXPECT_EQ(writesSeen(sim), 0U);
}

TEST_F(Jobs, CommissionStopsWhenAModuleDoesNotComeBackAtItsNewAddress) {
    SimulatorOptions options;
    options.module.ignoresWrites = true; // it restarts, still at address 1
    start(options, link);
    const std::string record = dir.path("commission.csv");
    const auto result = tmctl({"commission", "--first", "12", "--record", record}, link);
    EXPECT_EQ(result.exit, 4) << result.err;
    EXPECT_NE(result.err.find("tmctl: module 4660 did not come back as station 12: "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("; commissioning stopped"), std::string::npos);
    const auto rows = linesOf(readFile(record));
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_TRUE(rows[1].ends_with(",4660,12,9600 8N1,failed")) << rows[1];
}

TEST_F(Jobs, CalibrateTwoNoisyChannelsToTheReference) {
    SimulatorOptions options;
    options.module.temperatures = {360, 375, 0, 1000};
    options.module.noiseTenths = 1;
    ModuleSimulator& sim = start(options, link);
    const std::string record = dir.path("calibration.csv");
    const auto result = tmctl({"calibrate", "--channel", "1,2", "--reference", "37.0", "--samples",
                               "6", "--interval", "0.05", "--record", record},
                              link);
    ASSERT_EQ(result.exit, 0) << result.err;
    const auto model = sim.snapshot();
    // Six readings of 36.0 +- 0.1 average to 36.0 +- 0.1, so the offsets land within a tenth.
    EXPECT_NEAR(model.offset(0), 10, 1);
    EXPECT_NEAR(model.offset(1), -5, 1);
    EXPECT_EQ(model.offset(2), 0);
    EXPECT_NE(result.out.find("channel 1: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" → 37."), std::string::npos) << result.out;
    const auto rows = linesOf(readFile(record));
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0], "time,port,station,id,channel,reference,samples,mean_before,spread_before,"
                       "offset_before,offset_after,mean_after,result");
    EXPECT_NE(rows[1].find("," + link + ",1,4660,1,37.0,6,"), std::string::npos) << rows[1];
    EXPECT_TRUE(rows[2].ends_with(",ok")) << rows[2];
}

TEST_F(Jobs, CalibrateRefusesAChannelOutOfRangeOrUnsettledAndWritesNothing) {
    SimulatorOptions options;
    options.module.temperatures = {200, 370, 0, 1000};
    options.module.noiseTenths = 3;
    ModuleSimulator& sim = start(options, link);
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--channel", "1", "--max-spread", "1.0"},
         " off the reference: check the sensor; nothing written"},
        {{"--channel", "2", "--samples", "20"}, "channel 2 is not settled: it read "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"calibrate", "--reference", "37", "--interval", "0.02"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = tmctl(args, link);
        EXPECT_EQ(result.exit, 8) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    }
    EXPECT_EQ(writesSeen(sim), 0U);
}

TEST_F(Jobs, CalibrateFindsAModuleThatIgnoresTheWriteAndWritesTheOldOffsetBack) {
    SimulatorOptions options;
    options.module.temperatures = {360, 375, 0, 1000};
    options.module.offsets = {3, 0, 0, 0};
    options.module.ignoresWrites = true;
    ModuleSimulator& sim = start(options, link);
    const auto result = tmctl({"calibrate", "--channel", "1", "--reference", "37.0", "--samples",
                               "3", "--interval", "0.02"},
                              link);
    EXPECT_EQ(result.exit, 6) << result.err;
    EXPECT_NE(result.err.find("channel 1 did not move by its offset change (+0.7 °C): it reads "
                              "36.3 °C, not 37.0 °C; old offset 0.3 °C written back"),
              std::string::npos)
        << result.err;
    std::vector<std::string> writes;
    for (const auto& r : sim.requests()) {
        if (r.request.at(1) == 0x06) {
            writes.push_back(modulesim::toHex(r.request));
        }
    }
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_TRUE(writes[0].starts_with("01 06 01 F4 00 0A")) << writes[0];
    EXPECT_TRUE(writes[1].starts_with("01 06 01 F4 00 03")) << writes[1];
}

// Two lines of two stations each, backed up and restored through the service's file.
TEST_F(Jobs, BackupTwoLinesThenRestoreAReplacedAndADriftedModule) {
    const std::string hall = dir.path("ttyHALL");
    const std::string yard = dir.path("ttyYARD");
    SimulatorOptions hallModules;
    hallModules.module = moduleWithId(1001, 1);
    hallModules.module.offsets = {5, -5, 0, 12};
    hallModules.moreModules = {moduleWithId(1002, 2)};
    hallModules.moreModules[0].offsets = {-20, 0, 0, 0};
    SimulatorOptions yardModules;
    yardModules.module = moduleWithId(2001, 3);
    yardModules.module.offsets = {1, 2, 3, 4};
    yardModules.moreModules = {moduleWithId(2002, 4)};
    start(hallModules, hall);
    start(yardModules, yard);
    const std::string config = dir.path("serve.toml");
    std::ofstream(config) << "[[line]]\nname = \"hall-2\"\nport = \"" << hall
                          << "\"\ntimeout_ms = 200\n  [[line.station]]\n  address = 1\n"
                             "  [[line.station]]\n  address = 2\n"
                             "[[line]]\nname = \"yard\"\nport = \""
                          << yard
                          << "\"\ntimeout_ms = 200\n  [[line.station]]\n  address = 3\n"
                             "  [[line.station]]\n  address = 4\n"
                             "  [[line.station]]\n  address = 5\n";
    const std::string backup = dir.path("backup");

    const auto saved = tool.run({"backup", backup, "--config", config, "--json"});
    EXPECT_EQ(saved.exit, 4) << "station 5 is missing: " << saved.err;
    EXPECT_NE(saved.err.find("1 of 5 stations not saved"), std::string::npos) << saved.err;
    const std::string hall2 = readFile(backup + "/hall-2/2.json");
    EXPECT_NE(hall2.find(R"("offsets_c": [)"), std::string::npos) << hall2;
    EXPECT_NE(hall2.find(R"("id": 1002)"), std::string::npos) << hall2;
    EXPECT_NE(hall2.find(R"("time": "20)"), std::string::npos) << hall2;
    const std::string index = readFile(backup + "/index.json");
    EXPECT_NE(index.find(R"("state": "missing")"), std::string::npos) << index;
    EXPECT_NE(saved.out.find(R"({"line":"yard","port":")" + yard +
                             R"(","address":4,"state":"found","id":2002,"note":""})"),
              std::string::npos)
        << saved.out;

    // Hall's station 2 is swapped for a new module; yard's station 3 has drifted offsets.
    sims.clear();
    hallModules.moreModules[0] = moduleWithId(1099, 2);
    yardModules.module.offsets = {9, 9, 9, 9};
    ModuleSimulator& hallNow = start(hallModules, hall);
    ModuleSimulator& yardNow = start(yardModules, yard);

    const auto plan = tool.run({"restore", backup, "--config", config, "--dry-run"});
    EXPECT_NE(plan.out.find("hall-2 station 1: same module (module 1001): nothing differs; "
                            "nothing written"),
              std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("hall-2 station 2: another module (module 1099, the file's 1002): "
                            "offsets 0.0,0.0,0.0,0.0 → -2.0,0.0,0.0,0.0; nothing written"),
              std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("yard station 3: same module (module 2001): offsets "
                            "0.9,0.9,0.9,0.9 → 0.1,0.2,0.3,0.4; would write"),
              std::string::npos)
        << plan.out;
    EXPECT_EQ(writesSeen(hallNow) + writesSeen(yardNow), 0U) << "a dry run writes nothing";

    const auto kept = tool.run({"restore", backup, "--config", config});
    EXPECT_EQ(kept.exit, 8) << kept.err;
    EXPECT_NE(kept.err.find("--replacement gives it the file's offsets and line"),
              std::string::npos)
        << kept.err;
    EXPECT_EQ(yardNow.snapshot(0).offset(3), 4);
    EXPECT_EQ(hallNow.snapshot(1).offset(0), 0) << "another module is left as it is";

    const auto replaced = tool.run({"restore", backup, "--config", config, "--replacement"});
    EXPECT_EQ(replaced.exit, 0) << "station 5 has no file: " << replaced.err;
    EXPECT_EQ(hallNow.snapshot(1).offset(0), -20);
    EXPECT_EQ(hallNow.snapshot(1).configuredLine().address, 2) << "the address stays";
}

TEST_F(Jobs, BackupNamesTheServiceAsTheLikelyHolderOfABusyPort) {
    start({}, link);
    const links::PortLock service(link);
    const auto result = tmctl({"backup", dir.path("backup"), "--addresses", "1-2"}, link);
    EXPECT_EQ(result.exit, 3) << result.err;
    EXPECT_NE(result.err.find("tmctl: 2 of 2 stations not saved (first: port "), std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("  failed  -   port "), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("stop the service first (sudo systemctl stop tmctl-serve)"),
              std::string::npos)
        << result.err;
    EXPECT_NE(readFile(dir.path("backup/index.json")).find(R"("state": "failed")"),
              std::string::npos);
}

} // namespace
} // namespace cli
