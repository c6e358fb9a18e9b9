// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Harness.h"
#include "support/ModuleSimTesting.h"
#include "support/ScratchDir.h"

#include "link/DeviceNames.h"
#include "link/LibModbusLink.h"
#include "link/PortLock.h"
#include "modulesim/ModuleSimulator.h"
#include "support/Pty.h"

#include <QSerialPort>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

namespace cli {
namespace {

using namespace std::chrono_literals;
using modulesim::Bytes;
using modulesim::ModuleSimulator;
using modulesim::SimulatorOptions;

std::string hex(const Bytes& bytes) {
    std::string out;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const auto b : bytes) {
        // The high four bits come first, so 0xF1 gives F1. The space goes before every byte but
        // the first, which leaves none at the end. Comparing frames as text makes a failed test
        // readable.
        out += (out.empty() ? "" : " ") + std::string{kDigits[b >> 4], kDigits[b & 0xF]};
    }
    return out;
}

// Works on its own copy, so a test can write a frame without its checksum and pass it in as a
// temporary.
Bytes withCrc(Bytes frame) {
    modulesim::appendCrc(frame);
    return frame;
}

// The tool against the virtual module on a pseudo-terminal, real time and all.
class EndToEnd : public ::testing::Test {
protected:
    void start(SimulatorOptions options = {}) {
        sim = std::make_unique<ModuleSimulator>(std::move(options));
        // A failed assertion leaves only this method, not the test that called it. The link is the
        // name under which the tool will find the simulated module.
        ASSERT_TRUE(sim->start(link)) << sim->lastError();
    }

    test::RunResult tmctl(std::vector<std::string> args) {
        // The port goes last, which works because options may follow the command. Tests that need
        // another port call the tool directly.
        args.insert(args.end(), {"--port", link});
        return tool.run(args);
    }

    // The function codes of the requests the module received, in order.
    std::vector<int> functions() const {
        std::vector<int> out;
        for (const auto& record : sim->requests()) {
            // Byte 0 of a request is the station and byte 1 the function code. A shorter record
            // would make at() throw rather than read past its end.
            out.push_back(record.request.at(1));
        }
        return out;
    }

    std::string writeFile(const std::string& name, const std::string& text) {
        const std::string path = dir.path(name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the tool opens it. An existing file of that name is overwritten.
        std::ofstream(path) << text;
        return path;
    }

    // The order of these members matters. The link path is built from the directory, so the
    // directory comes first; destruction runs the other way, so the simulator is gone before its
    // directory is.
    ScratchDir dir;
    const std::string link = dir.path("ttyMODULE");
    std::unique_ptr<ModuleSimulator> sim;
    test::Tmctl tool;
};

TEST_F(EndToEnd, ReadAllJsonPrintsTheModulesValues) {
    start();
    const auto result = tmctl({"read", "all", "--json"});
    ASSERT_EQ(result.exit, 0) << result.err;
    // The text is compared whole, so the order of the keys, the single decimal of each temperature
    // and the one newline at the end are all part of what is promised to scripts.
    EXPECT_EQ(result.out, R"({"address":1,"temperatures_c":[25.3,-1.5,0.0,100.0],)"
                          R"("offsets_c":[0.0,0.0,0.0,0.0],"station_address":1,)"
                          R"("baud":9600,"stop_bits":"1","parity":"none","id":4660})"
                          "\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(EndToEnd, EachReadAndForm) {
    SimulatorOptions options;
    options.module.line = {7, 6, 2, 1}; // station 7, 19200, 2 stop bits, odd
    // A channel without a reading has to stay apart from 0.0: it is null in JSON and an empty
    // field in CSV.
    options.module.temperatures[2] = std::nullopt;
    // Offsets are in tenths and already included in the temperatures read: 25.3 with +0.5 gives
    // 25.8, -1.5 with -0.5 gives -2.0, and 100.0 with -12.8 gives 87.2.
    options.module.offsets = {5, -5, 127, -128};
    options.module.randomId = 65535;
    start(options);
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"read", "--json"},
         R"({"address":7,"temperatures_c":[25.8,-2.0,null,87.2]})"
         "\n"},
        {{"read", "temps", "--csv"},
         "address,temperatures_c_1,temperatures_c_2,temperatures_c_3,"
         "temperatures_c_4\n7,25.8,-2.0,,87.2\n"},
        {{"read", "offsets", "--json"},
         R"({"address":7,"offsets_c":[0.5,-0.5,12.7,-12.8]})"
         "\n"},
        {{"read", "address", "--json"},
         R"({"address":7,"station_address":7})"
         "\n"},
        {{"read", "line", "--json"},
         R"({"address":7,"baud":19200,"stop_bits":"2","parity":"odd"})"
         "\n"},
        {{"read", "id"}, "Address  7\nID       65535\n"},
        {{"read", "line", "--csv"}, "address,baud,stop_bits,parity\n7,19200,2,odd\n"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        // Each read has to name the module's own station and line, since none of them is the
        // default here. The arguments are added to a copy because the table is constant.
        args.insert(args.end(),
                    {"--address", "7", "--baud", "19200", "--stop", "2", "--parity", "odd"});
        const auto result = tmctl(args);
        EXPECT_EQ(result.exit, 0) << result.err;
        EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.args);
    }
}

TEST_F(EndToEnd, SetOffsetWritesOneRegisterAndReadsItBack) {
    start();
    const auto result = tmctl({"set", "offset", "2", "-1.5", "--json"});
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, R"({"address":1,"offsets_c":[0.0,-1.5,0.0,0.0]})"
                          "\n");
    // One write and one read: the value printed is the one read back, not an echo of the argument.
    ASSERT_EQ(sim->requestCount(), 2U);
    // Station 1, function 6, register 0x01F5, value 0xFFF1. The offsets start at 0x01F4, so
    // channel 2 is one further, and -1.5 is -15 tenths, which is 0xFFF1 in 16-bit two's
    // complement.
    EXPECT_EQ(hex(sim->requests()[0].request), hex(withCrc({0x01, 0x06, 0x01, 0xF5, 0xFF, 0xF1})));
    EXPECT_EQ(sim->requests()[1].request.at(1), 0x03);
    // The simulator counts channels from 0, so channel 2 of the command is index 1 here.
    EXPECT_EQ(sim->snapshot().offset(1), -15);
}

TEST_F(EndToEnd, SetOffsetsWritesAllFourAtOnce) {
    start();
    const auto result = tmctl({"set", "offsets", "1.5,-0.1,12.7,-12.8"});
    ASSERT_EQ(result.exit, 0) << result.err;
    // Function 0x10 writes all four registers in one request, so the module never holds half of
    // the new set; the read after it checks the result.
    EXPECT_EQ(functions(), (std::vector<int>{0x10, 0x03}));
    // After station and function come the first register 0x01F4, the count 4 and the 8 data bytes.
    // The values are 15, -1, 127 and -128 tenths, thus 000F, FFFF, 007F and FF80.
    EXPECT_EQ(hex(sim->requests()[0].request),
              hex(withCrc({0x01, 0x10, 0x01, 0xF4, 0x00, 0x04, 0x08, 0x00, 0x0F, 0xFF, 0xFF, 0x00,
                           0x7F, 0xFF, 0x80})));
}

TEST_F(EndToEnd, AddressAndLineWaitForARestartUnlessAsked) {
    start();
    ASSERT_EQ(tmctl({"set", "address", "9"}).exit, 0);
    EXPECT_EQ(sim->snapshot().configuredLine().address, 9);
    // The module stores the new address but goes on answering at the old one until it restarts.
    // That is why the next command can still reach it at station 1.
    EXPECT_EQ(sim->snapshot().activeLine().address, 1);
    EXPECT_EQ(sim->snapshot().restartCount(), 0);

    const auto moved =
        tmctl({"set", "line", "--to-baud", "115200", "--to-parity", "even", "--restart", "--json"});
    ASSERT_EQ(moved.exit, 0) << moved.err;
    // Restarted at station 1, read back at the new address and line.
    EXPECT_EQ(moved.out, R"({"address":9,"baud":115200,"stop_bits":"1","parity":"even"})"
                         "\n");
    // The address stored by the earlier command and the line stored by this one take effect
    // together. The numbers are station 9, then the indices for 115200 baud, 1 stop bit and even
    // parity.
    EXPECT_EQ(sim->snapshot().activeLine(), (modulesim::LineSettings{9, 11, 0, 2}));
    EXPECT_EQ(sim->snapshot().restartCount(), 1);

    // Here --address, --baud and --parity say where the module is now, and the 3 where it is to
    // go. The tool must write and restart at station 9, then read back at station 3.
    const auto back = tmctl({"set", "address", "3", "--restart", "--address", "9", "--baud",
                             "115200", "--parity", "even", "--json"});
    ASSERT_EQ(back.exit, 0) << back.err;
    EXPECT_EQ(back.out, R"({"address":3,"station_address":3})"
                        "\n");
    EXPECT_EQ(sim->snapshot().activeLine().address, 3);
}

TEST_F(EndToEnd, WithoutRestartTheUserIsToldWhenTheModuleTakesIt) {
    const struct {
        std::vector<std::string> args;
        const char* note; // empty: none
    } cases[] = {
        {{"set", "address", "9"},
         "tmctl: the module takes the new address at its next restart (tmctl restart, or "
         "--restart)\n"},
        {{"set", "line", "--to-baud", "19200"},
         "tmctl: the module takes the new line at its next restart (tmctl restart, or "
         "--restart)\n"},
        {{"set", "address", "9", "--restart"}, ""},
        {{"set", "line", "--to-baud", "19200", "--restart"}, ""},
    };
    for (const auto& c : cases) {
        // Each row needs a module with factory settings; one that was moved to station 9 by an
        // earlier row would not answer at the default address.
        sim.reset();
        start();
        const auto result = tmctl(c.args);
        EXPECT_EQ(result.exit, 0) << result.err;
        // The whole of stderr is compared, so the empty rows also show that nothing is said once
        // the restart has been done.
        EXPECT_EQ(result.err, c.note) << ::testing::PrintToString(c.args);
        EXPECT_NE(result.out, "") << "the new value is still printed";
    }
}

TEST_F(EndToEnd, NoRestartOntoSettingsThatNoPcLineRuns) {
    SimulatorOptions options;
    options.module.line.stopBitIndex = 1; // 1.5, which the PC meets with 2
    start(options);
    // The command leaves the stop bits alone, so the module would come back at 19200 with the 1.5
    // it already has, where no PC line could follow. The --stop 2 only serves to talk to it as it
    // is now.
    const auto result = tmctl({"set", "line", "--to-baud", "19200", "--restart", "--stop", "2"});
    EXPECT_EQ(result.exit, 2);
    EXPECT_NE(result.err.find("a PC line cannot run"), std::string::npos) << result.err;
    EXPECT_EQ(functions(), (std::vector<int>{0x03, 0x03, 0x03})) << "reads only, no write";
    // Index 5 is 9600 baud, the rate before the command. The refusal has to come before the write,
    // or a later restart of any kind would still strand the module.
    EXPECT_EQ(sim->snapshot().configuredLine().baudIndex, 5);
}

// The restart goes after the reads of where the module will come back, and counts
// once the module answers there.
TEST_F(EndToEnd, RestartWaitsForTheModuleAtItsSettings) {
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> before; // commands run first
        std::string out;
        std::string err;
    } cases[] = {
        {"same settings",
         {},
         R"({"address":1,"baud":9600,"stop_bits":"1","parity":"none"})",
         "tmctl: station 1 restarted; it answers at station 1, 9600 8N1\n"},
        {"an address and line set without --restart",
         {{"set", "address", "9"}, {"set", "line", "--to-baud", "19200", "--to-parity", "even"}},
         R"({"address":9,"baud":19200,"stop_bits":"1","parity":"even"})",
         "tmctl: station 1 restarted; it answers at station 9, 19200 8E1\n"},
    };
    for (const auto& c : cases) {
        sim.reset();
        start();
        for (const auto& command : c.before) {
            ASSERT_EQ(tmctl(command).exit, 0) << c.name;
        }
        // Drops the requests of the preparing commands, so that the positions checked below count
        // from the restart command alone.
        sim->clearRequests();
        const auto result = tmctl({"restart", "--json"});
        EXPECT_EQ(result.exit, 0) << c.name << ": " << result.err;
        EXPECT_EQ(result.out, c.out + "\n") << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        const auto requests = sim->requests();
        // Station address, baud, stop bits, parity, the restart, the address again.
        ASSERT_EQ(requests.size(), 6U) << c.name;
        // Writing 0x5AA5 to register 0x0025 restarts the module. It goes to station 1 in both
        // rows, as an address that is only stored does not count yet.
        EXPECT_EQ(hex(requests[4].request), hex(withCrc({0x01, 0x06, 0x00, 0x25, 0x5A, 0xA5})));
        // The restart is itself answered at the old settings, before the module moves.
        EXPECT_EQ(requests[4].outcome, modulesim::RequestOutcome::Answered);
        EXPECT_EQ(sim->snapshot().restartCount(), 1) << c.name;
    }
}

TEST_F(EndToEnd, RestartOfASilentModuleSendsNothingBlind) {
    SimulatorOptions options;
    options.fault = modulesim::Fault::Silent;
    start(options);
    // The timeout is in milliseconds. One failed read ends the command, so a dead module costs a
    // single wait and not one for each setting.
    const auto result = tmctl({"restart", "--timeout", "100"});
    EXPECT_EQ(result.exit, 4);
    EXPECT_EQ(functions(), (std::vector<int>{0x03}))
        << "no restart without knowing where it returns";
}

TEST_F(EndToEnd, DumpThenApplyElsewhereAndVerify) {
    SimulatorOptions options;
    // In tenths, and all different, so that a swapped channel would show in the text below.
    options.module.offsets = {12, -3, 0, 7};
    start(options);
    const auto dump = tmctl({"dump"});
    ASSERT_EQ(dump.exit, 0) << dump.err;
    EXPECT_EQ(dump.out, "{\n  \"station_address\": 1,\n  \"baud\": 9600,\n  \"stop_bits\": \"1\",\n"
                        "  \"parity\": \"none\",\n  \"offsets_c\": [\n    1.2,\n    -0.3,\n    "
                        "0.0,\n    0.7\n  ],\n"
                        "  \"id\": 4660\n}\n");

    // The same settings to a fresh module, moved to station 4 at 38400, 2 stop bits.
    sim.reset();
    start();
    std::string text = dump.out;
    // Each replacement gives the length of the text it replaces: 20 characters for the address, 4
    // for the rate and 16 for the stop bits. If the dump's format changes so that a text is not
    // found, replace() throws and the test fails here.
    text.replace(text.find("\"station_address\": 1"), 20, "\"station_address\": 4");
    text.replace(text.find("9600"), 4, "38400");
    text.replace(text.find("\"stop_bits\": \"1\""), 16, "\"stop_bits\": \"2\"");
    const auto applied = tmctl({"apply", writeFile("settings.json", text)});
    ASSERT_EQ(applied.exit, 0) << applied.err;
    EXPECT_EQ(applied.out,
              "{\n  \"station_address\": 4,\n  \"baud\": 38400,\n  \"stop_bits\": \"2\",\n"
              "  \"parity\": \"none\",\n  \"offsets_c\": [\n    1.2,\n    -0.3,\n    0.0,\n    "
              "0.7\n  ],\n"
              "  \"id\": 4660\n}\n");
    const auto module = sim->snapshot();
    // The address is written without being asked for, because the id in the file, 4660, is also
    // that of the fresh module. The indices 7, 2 and 0 stand for 38400 baud, 2 stop bits and no
    // parity.
    EXPECT_EQ(module.activeLine(), (modulesim::LineSettings{4, 7, 2, 0}));
    EXPECT_EQ(module.offset(0), 12);
    // Address and line are both written before the one restart. A restart between them would move
    // the module away halfway through the work.
    EXPECT_EQ(module.restartCount(), 1);
}

// A dump copied onto another module keeps that module's address unless asked.
TEST_F(EndToEnd, ApplyWritesTheAddressOnlyToItsOwnModuleOrWhenAsked) {
    const struct {
        const char* name;
        // This id decides the outcome: 4660 is the simulated module's own, any other makes the
        // file another module's dump.
        int fileId;
        bool withAddress;
        int address; // the module's afterwards
        const char* note;
    } cases[] = {
        {"another module's dump", 101, false, 1,
         "tmctl: apply: keeping station address 1, not the file's 4: the file is module 101's, "
         "this is module 4660 (--with-address writes it)\n"},
        {"another module's dump, asked", 101, true, 4, ""},
        {"its own dump", 4660, false, 4, ""},
    };
    for (const auto& c : cases) {
        sim.reset();
        start();
        // The file carries no line settings, so the address is the only thing in it that needs a
        // restart.
        const std::string file =
            writeFile("dump.json", R"({"station_address": 4, "offsets_c": [0.5, 0, 0, 0], "id": )" +
                                       std::to_string(c.fileId) + "}");
        std::vector<std::string> args{"apply", file, "--json"};
        if (c.withAddress) {
            args.push_back("--with-address");
        }
        const auto result = tmctl(args);
        EXPECT_EQ(result.exit, 0) << c.name << ": " << result.err;
        EXPECT_EQ(result.err, c.note) << c.name;
        const auto module = sim->snapshot();
        // Active and stored address must agree. A difference would mean that a change is still
        // waiting for the next restart.
        EXPECT_EQ(module.activeLine().address, c.address) << c.name;
        EXPECT_EQ(module.configuredLine().address, c.address) << c.name;
        EXPECT_EQ(module.offset(0), 5) << c.name << ": the rest is written all the same";
    }
}

TEST_F(EndToEnd, DumpRefusesCsvBeforeAnyRead) {
    start();
    const auto result = tmctl({"dump", "--csv"});
    EXPECT_EQ(result.exit, 2);
    EXPECT_EQ(result.err, "tmctl: dump writes JSON only; --csv does not apply\n");
    EXPECT_EQ(result.out, "");
    // The format is refused before the module is asked anything, so a wrong option costs no
    // traffic on the line.
    EXPECT_EQ(sim->requestCount(), 0U);
}

TEST_F(EndToEnd, ApplyWithAWrongKeyOrValueWritesNothing) {
    start();
    // A misspelt key, an offset above the 12.7 limit and a rate that is refused. Each file also
    // holds valid settings, which must not be written on the strength of being valid themselves.
    const struct {
        const char* json;
        const char* named;
    } cases[] = {
        {R"({"station_address": 4, "offsets_c": [1, 1, 1, 1], "bauds": 19200})", "'bauds'"},
        {R"({"station_address": 4, "offsets_c": [1, 1, 1, 13]})", "'offsets_c'"},
        {R"({"offsets_c": [1, 1, 1, 1], "baud": 43000})", "'baud'"},
    };
    for (const auto& c : cases) {
        const auto result = tmctl({"apply", writeFile("bad.json", c.json)});
        EXPECT_EQ(result.exit, 2) << c.json;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(sim->requestCount(), 0U) << "not even a read before the file is known good";
    // All three files ask for an offset of 1 on the first channel, so a partial write would show
    // up here as 10.
    EXPECT_EQ(sim->snapshot().offset(0), 0);
}

TEST_F(EndToEnd, ScanFindsExactlyTheModulesOnTheLine) {
    SimulatorOptions options;
    options.module.randomId = 101;
    // This module keeps the default station 1; the two added below share its line at stations 2
    // and 5. The distinct ids show that each row comes from the right module.
    options.moreModules.resize(2);
    options.moreModules[0].line.address = 2;
    options.moreModules[0].randomId = 202;
    options.moreModules[1].line.address = 5;
    options.moreModules[1].randomId = 505;
    // These are tenths of a degree, so 1, 2 and 3 print as 0.1, 0.2 and 0.3.
    options.moreModules[1].temperatures = {1, 2, 3, std::nullopt};
    start(options);
    // The scan starts at 1 when --from is left out. Stations 3, 4, 6, 7 and 8 stay silent, and
    // each costs one timeout, hence the short one.
    const auto result = tmctl({"scan", "--to", "8", "--json", "--timeout", "200"});
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, R"([{"address":1,"id":101,"temperatures_c":[25.3,-1.5,0.0,100.0]},)"
                          R"({"address":2,"id":202,"temperatures_c":[25.3,-1.5,0.0,100.0]},)"
                          R"({"address":5,"id":505,"temperatures_c":[0.1,0.2,0.3,null]}])"
                          "\n");
    // Silent addresses are the normal case in a scan and are not reported as long as some module
    // answers.
    EXPECT_EQ(result.err, "");
}

TEST_F(EndToEnd, ScanWithNobodyThereIsNoReply) {
    start();
    // The only module is at station 1, just below the range, so it must not be asked.
    const auto result = tmctl({"scan", "--from", "2", "--to", "4", "--timeout", "200"});
    EXPECT_EQ(result.exit, 4);
    EXPECT_EQ(result.err, "tmctl: no module answered at addresses 2 to 4 (9600 8N1)\n");
    // A range of one address has its own wording, without "addresses" and "to".
    const auto one = tmctl({"scan", "--from", "7", "--to", "7", "--timeout", "200"});
    EXPECT_EQ(one.err, "tmctl: no module answered at address 7 (9600 8N1)\n");
}

TEST_F(EndToEnd, FindTriesTheRatesOfEachPortWithTheBroadcastProbe) {
    SimulatorOptions options;
    options.module.line = {17, 10, 0, 0}; // station 17 at 57600
    start(options);
    const auto result = tmctl(
        {"find", "--ports", link, "--rates", "9600,19200,57600", "--json", "--timeout", "200"});
    ASSERT_EQ(result.exit, 0) << result.err;
    // The device is reported as it was given, by its link. The rate and the station are those
    // found, not the defaults.
    EXPECT_EQ(result.out, R"([{"port":"","device":")" + link +
                              R"(","baud":57600,"stop_bits":"1","parity":"none",)"
                              R"("station_address":17,"id":4660}])"
                              "\n");
    const auto requests = sim->requests();
    // The module runs at the last of the three rates, so at least one probe must have gone out at
    // each.
    ASSERT_GE(requests.size(), 3U);
    // Station 0 is the broadcast address, and the request reads five registers from register 0. An
    // unknown module can thus be found without trying every station.
    EXPECT_EQ(hex(requests[0].request), "00 03 00 00 00 05 84 18");
    // The first probe goes out at 9600 while the module runs at 57600. The simulator still records
    // it, marked as one that it could not have understood.
    EXPECT_EQ(requests[0].outcome, modulesim::RequestOutcome::LineMismatch);
}

// Every parity at each rate by default, both stop bits when asked; the framings
// tried are named when nothing answers.
TEST_F(EndToEnd, FindTriesEachFraming) {
    const struct {
        const char* name;
        // Station, then the indices of baud, stop bits and parity. {3, 6, 2, 2} is station 3 at
        // 19200 with 2 stop bits and even parity.
        modulesim::LineSettings module;
        std::vector<std::string> args;
        int exit;
        std::string out; // the row's framing, or the message
    } cases[] = {
        {"19200 8E2, both stops",
         {3, 6, 2, 2},
         {"--both-stops"},
         0,
         R"("baud":19200,"stop_bits":"2","parity":"even","station_address":3)"},
        {"19200 8E2, one stop bit",
         {3, 6, 2, 2},
         {},
         4,
         "tmctl: no module answered the broadcast probe on " + link +
             " (tried 8E1, 8O1, 8N1 at 9600, 19200 baud)\n"},
        {"19200 8E2, given stop bits",
         {3, 6, 2, 2},
         {"--stop", "2"},
         0,
         R"("baud":19200,"stop_bits":"2","parity":"even","station_address":3)"},
        {"9600 8O1",
         {4, 5, 0, 1},
         {},
         0,
         R"("baud":9600,"stop_bits":"1","parity":"odd","station_address":4)"},
        {"9600 8N1",
         {5, 5, 0, 0},
         {},
         0,
         R"("baud":9600,"stop_bits":"1","parity":"none","station_address":5)"},
        {"9600 8O1, another parity given",
         {4, 5, 0, 1},
         {"--parity", "none", "--both-stops"},
         4,
         "tmctl: no module answered the broadcast probe on " + link +
             " (tried 8N1, 8N2 at 9600, 19200 baud)\n"},
    };
    for (const auto& c : cases) {
        sim.reset();
        SimulatorOptions options;
        options.module.line = c.module;
        start(options);
        auto args = c.args;
        // The row's options end up ahead of the command, which the parser allows. Two rates
        // suffice: each module in the table runs at one of them.
        args.insert(args.end(), {"find", "--ports", link, "--rates", "9600,19200", "--json",
                                 "--timeout", "200"});
        const auto result = tmctl(args);
        EXPECT_EQ(result.exit, c.exit) << c.name << ": " << result.err;
        // A module found is printed on stdout and a failed search explained on stderr, so the exit
        // code expected decides where to look.
        EXPECT_NE((c.exit == 0 ? result.out : result.err).find(c.out), std::string::npos)
            << c.name << ": " << result.out << result.err;
    }
}

TEST_F(EndToEnd, FindWithSeveralModulesOnOneLineSaysSo) {
    SimulatorOptions options;
    options.moreModules.resize(1);
    // Stations 1 and 2 share a line, and both answer a broadcast at once, so their replies
    // collide. The tool can tell that something is there but not what, and it ends with the same
    // exit code as for silence.
    options.moreModules[0].line.address = 2;
    start(options);
    const auto result = tmctl({"find", "--ports", link, "--rates", "9600"});
    EXPECT_EQ(result.exit, 4);
    EXPECT_NE(result.err.find("a garbled answer, perhaps several modules; try scan"),
              std::string::npos)
        << result.err;
}

// A pseudo-terminal whose far end answers as a test says, for the replies that
// the virtual module never gives.
class ScriptedModule {
public:
    // The thread starts in the initialiser list and uses the terminal, the answer and the stop
    // flag at once. It must therefore stay the last member, as members are built in the order of
    // their declaration.
    explicit ScriptedModule(std::function<Bytes(const Bytes&)> answer)
        : answer_(std::move(answer)), thread_([this] { run(); }) {}
    // The thread has to end before the terminal and the answer that it uses are destroyed. It sees
    // the flag after its current read, which waits 20 ms when the line is idle.
    ~ScriptedModule() {
        stop_ = true;
        thread_.join();
    }
    std::string path() const { return pty_.slavePath(); }

private:
    void run() {
        while (!stop_) {
            // Reads and single writes are both exactly 8 bytes: station, function, two 16-bit
            // fields and the checksum. The short wait lets the loop look at the stop flag often.
            Bytes request = pty_.read(8, 20ms);
            if (request.size() < 8) {
                continue;
            }
            // A write of several registers is longer. Byte 6 gives the number N of data bytes and
            // the whole frame has N + 9, so N + 1 are left after the first 8. For four registers N
            // is 8, and 9 more bytes follow.
            if (request[1] == 0x10) {
                const Bytes rest = pty_.read(request[6] + 1U, 500ms);
                request.insert(request.end(), rest.begin(), rest.end());
            }
            // The answer is given without a checksum, which is added here. The checksum of the
            // request is not looked at.
            pty_.write(withCrc(answer_(request)));
        }
    }

    Pty pty_;
    std::function<Bytes(const Bytes&)> answer_;
    // Atomic because the destructor sets it on one thread while run() reads it on another.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(ExitCodes, EachByOneCase) {
    ScratchDir dir;
    const std::string link = dir.path("ttyMODULE");
    // Refuses everything: exception 2, illegal data address.
    ScriptedModule refusing([](const Bytes& request) {
        // An exception reply repeats the function code with its top bit set, so 0x03 comes back as
        // 0x83, followed by the exception code.
        return Bytes{request[0], static_cast<std::uint8_t>(request[1] | 0x80), 0x02};
    });
    // Takes a write, then reads back zeros.
    ScriptedModule forgetful([](const Bytes& request) {
        if (request[1] == 0x06) {
            // A single write is confirmed by repeating the request. The two checksum bytes are
            // left off because run() adds them again.
            return Bytes(request.begin(), request.begin() + 6);
        }
        // Eight data bytes are four registers, enough for the four offsets that the tool reads
        // back after its write.
        return Bytes{request[0], 0x03, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};
    });
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit;
        std::string says;
        // Does nothing unless a row says otherwise, so that the loop can call it for every row
        // without a check.
        std::function<void(ModuleSimulator&)> arrange = [](ModuleSimulator&) {};
    };
    const Case cases[] = {
        {"bad option", {"read", "--port", link, "--bogus"}, 2, "unknown option --bogus"},
        {"bad value", {"set", "offset", "1", "12.8", "--port", link}, 2, "offset: '12.8'"},
        {"rate no PC line runs", {"read", "--baud", "43000", "--port", link}, 2, "43000"},
        {"write to every module",
         {"set", "offset", "1", "1", "--address", "0", "--port", link},
         2,
         "broadcast"},
        {"absent port", {"read", "--port", dir.path("ttyNONE")}, 3, "not found"},
        {"busy port", {"read", "--port", link}, 3, "busy", [](ModuleSimulator&) {}},
        {"silent module",
         {"read", "--port", link, "--timeout", "100"},
         4,
         "no reply from station 1",
         [](ModuleSimulator& sim) { sim.setFault(modulesim::Fault::Silent); }},
        {"exception reply",
         {"read", "--port", refusing.path()},
         5,
         "exception 2 (Illegal data address)"},
        {"read-back mismatch",
         {"set", "offset", "1", "1.5", "--port", forgetful.path()},
         6,
         "channel 1 offset reads back 0.0 °C, not 1.5 °C"},
    };
    for (const Case& c : cases) {
        // A new simulator for each row keeps a fault set by one row away from the next and starts
        // the request count at zero.
        ModuleSimulator sim;
        ASSERT_TRUE(sim.start(link)) << sim.lastError();
        c.arrange(sim);
        std::optional<links::PortLock> holder;
        if (std::string(c.name) == "busy port") {
            // Taken only after the simulator has made the link. The lock lasts until the end of
            // this round, so it is held while the tool runs and gone before the next row.
            holder.emplace(link);
        }
        test::Tmctl tool;
        const auto result = tool.run(c.args);
        EXPECT_EQ(result.exit, c.exit) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.name << ": " << result.err;
        // One newline means one message: a failure must not be reported twice, or with further
        // lines that a script would have to skip.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << c.name << ": " << result.err;
        if (c.exit == 2 || c.exit == 3) {
            // Usage errors and port errors are both found before anything goes out. A write that
            // was refused has therefore changed nothing.
            EXPECT_EQ(sim.requestCount(), 0U) << c.name << ": nothing may be sent";
        }
    }
}

TEST_F(EndToEnd, WithoutTimeoutTheRateSetsTheWait) {
    SimulatorOptions options;
    options.fault = modulesim::Fault::Silent;
    options.module.line.baudIndex = 11;
    start(options);
    // Runs the tool with these arguments alone, so that the wait comes from the tool's own rule
    // for the rate.
    const auto slow = tool.runAsGiven({"read", "--port", link});
    EXPECT_EQ(slow.err, "tmctl: no reply from station 1 on " + link + " (9600 8N1) within 79 ms\n");
    // Characters take less time at 115200 than at 9600, so the wait falls from 79 to 53 ms. It
    // does not fall in proportion to the rate, as 12 times the speed would then leave under 7 ms.
    const auto fast = tool.runAsGiven({"read", "--port", link, "--baud", "115200"});
    EXPECT_EQ(fast.err,
              "tmctl: no reply from station 1 on " + link + " (115200 8N1) within 53 ms\n");
}

// How a busy port names a holder in this process: its program and pid, from the
// lock file that Qt's serial port and the link write alike.
std::string heldHere() {
    // The tool runs inside the test process, so the holder it names is the test program itself,
    // with the pid of this process.
    return std::string(program_invocation_short_name) + ", pid " + std::to_string(getpid());
}

TEST(PortOpenFailure, SaysWhyAndWhatToDo) {
    // The system's error number and whether the tool runs as a service together select the text.
    // No port is opened, so cases that are hard to bring about can be checked too.
    const struct {
        int error;
        bool underSystemd;
        const char* says;
    } cases[] = {
        {ENOENT, false, "port /dev/ttyUSB0 not found"},
        {ENODEV, true, "port /dev/ttyUSB0 not found"},
        {EACCES, false,
         "no permission to open /dev/ttyUSB0: add yourself to the dialout group "
         "(sudo usermod -aG dialout $USER) and log in again"},
        {EPERM, false, "dialout"},
        // A DynamicUser cannot be added to a group: the unit is what needs it.
        {EACCES, true,
         "no permission to open /dev/ttyUSB0: the service's unit needs the port's group in "
         "SupplementaryGroups= (dialout) and the port in DeviceAllow= (DeviceAllow=/dev/ttyUSB0 "
         "rw); add them with systemctl edit and restart it"},
        {EPERM, true, "DeviceAllow="},
        {EBUSY, false, "port /dev/ttyUSB0 is busy"},
        {ENOTTY, false, "/dev/ttyUSB0 is not a serial port"},
    };
    for (const auto& c : cases) {
        const std::string said = links::openError("/dev/ttyUSB0", c.error, c.underSystemd).what();
        EXPECT_NE(said.find(c.says), std::string::npos) << c.error << ": " << said;
        if (c.underSystemd) {
            // A service gets advice about its unit, and the command for adding a user to a group
            // must not appear as well.
            EXPECT_EQ(said.find("usermod"), std::string::npos) << said;
        }
    }
}

// The console's serial layer (Qt's serial port) and this tool keep out of each
// other's way through the same lock file.
TEST_F(EndToEnd, TheConsoleAndTheToolKeepOutOfEachOthersWay) {
    start();
    {
        // Lives in its own block, so that the port is closed and its lock file removed before the
        // next part tries it the other way round.
        QSerialPort console(QString::fromStdString(link));
        ASSERT_TRUE(console.open(QIODevice::ReadWrite)) << console.errorString().toStdString();
        const auto result = tmctl({"read"});
        EXPECT_EQ(result.exit, 3);
        EXPECT_EQ(result.err, "tmctl: port " + link + " is busy (" + heldHere() + ")\n");
    }
    {
        // The lock alone is enough to keep Qt out; the tool does not need to have the device open.
        links::PortLock tool(link);
        QSerialPort console(QString::fromStdString(link));
        EXPECT_FALSE(console.open(QIODevice::ReadWrite));
    }
    EXPECT_EQ(tmctl({"read"}).exit, 0) << "both locks gone";
    // Only the last read reached the module. The one refused while the console held the port sent
    // nothing.
    EXPECT_EQ(sim->requestCount(), 1U);
}

// The module's link and the device behind it are one port: a run that holds one
// keeps out a run given the other, and nothing reaches the module.
TEST_F(EndToEnd, ALinkAndItsDeviceAreOnePort) {
    start();
    const std::string device = realDevice(link);
    // If the two names were the same, the rows below would prove nothing about a link and its
    // target.
    ASSERT_NE(device, link);
    const struct {
        std::string held;
        // The message names the port as the user gave it, even when the holder took it under the
        // other name.
        std::string given;
    } cases[] = {{link, device}, {device, link}};
    for (const auto& c : cases) {
        const links::PortLock holder(c.held);
        const auto result = tool.run({"read", "--port", c.given});
        EXPECT_EQ(result.exit, 3) << c.given;
        EXPECT_EQ(result.err, "tmctl: port " + c.given + " is busy (" + heldHere() + ")\n");
    }
    EXPECT_EQ(sim->requestCount(), 0U);
}

TEST_F(EndToEnd, WatchGoesOnThroughADeviceThatVanishesAndReturns) {
    start();
    test::RunResult result;
    // The watch runs beside the test so that the module can be taken away under it. It uses the
    // link and the tool but not the simulator pointer, which this thread replaces meanwhile; the
    // result is read only after the join.
    std::thread watch([&] {
        result = tmctl({"watch", "--interval", "0.1", "--count", "20", "--csv"});
    });
    // Waits for some good samples first, so that the port vanishes in the middle of a watch and
    // not before it has begun.
    ASSERT_TRUE(sim->waitForRequests(3, 5s));
    sim.reset(); // the adapter is pulled: the device and its link go
    // At 0.1 s between samples this covers several of the 20, which must show as gaps, and leaves
    // enough for after the return.
    std::this_thread::sleep_for(500ms);
    start(); // and plugged in again
    watch.join();
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_NE(result.err.find("tmctl: port " + link + " vanished: "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("; retrying at each sample\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("tmctl: " + link + " is back\n"), std::string::npos) << result.err;
    // A gap keeps its row: the address 1, then four empty values. Each sample thus has a line, and
    // the count is kept while the device is away.
    EXPECT_NE(result.out.find(",1,,,,\n"), std::string::npos) << "gaps while away: " << result.out;
    // The output ends with a newline, so the search starts one character before it and finds the
    // end of the row before the last. The last row begins right after that.
    const std::string lastRow =
        result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1);
    EXPECT_NE(lastRow.find(",1,25.3,-1.5,0.0,100.0\n"), std::string::npos) << result.out;
    // This is the count of the second simulator, which shows that the tool opened the returned
    // device and did not just print old values.
    EXPECT_GT(sim->requestCount(), 0U);
}

// mbpoll, which we did not write, reads what tmctl wrote.
TEST_F(EndToEnd, MbpollReadsTheOffsetThatTmctlSet) {
    const auto mbpoll = modulesim::test::findOnPath("mbpoll");
    // The program is not part of this project, so a machine without it skips the test and does not
    // fail it.
    if (!mbpoll) {
        GTEST_SKIP() << "mbpoll is not installed";
    }
    start();
    ASSERT_EQ(tmctl({"set", "offset", "3", "-2.5"}).exit, 0);
    // Holding registers are 1-based in mbpoll: 0x01F6 is reference 503.
    modulesim::test::Subprocess process({*mbpoll, "-m",   "rtu", "-a", "1",  "-b", "9600",
                                         "-P",    "none", "-s",  "1",  "-t", "4",  "-r",
                                         "503",   "-c",   "1",   "-o", "1",  "-1", link});
    // Waits for the end before taking the output, so that the text is complete when it is
    // searched. The -1 in the arguments makes mbpoll poll once and leave.
    const int status = process.wait();
    const std::string output = process.remainingOutput();
    ASSERT_EQ(status, 0) << output << process.errorOutput();
    // The register holds -25 tenths. Taken as unsigned, that is 65536 - 25 = 65511, and mbpoll
    // prints both readings.
    EXPECT_NE(output.find("[503]: \t65511 (-25)"), std::string::npos) << output;
}

} // namespace
} // namespace cli
