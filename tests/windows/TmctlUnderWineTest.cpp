// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/FakeGateway.h"
#include "support/Process.h"
#include "support/ScratchDir.h"

#include "device/LocalTime.h"
#include "modulesim/ModuleSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using modulesim::ModuleSimulator;
using modulesim::SimulatorOptions;
using Clock = std::chrono::steady_clock;

const char* const kTemperaturesJson = R"({"address":1,"temperatures_c":[25.3,-1.5,0.0,100.0]})"
                                      "\n";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A Wine prefix of its own, with COM1 and COM12 mapped to two virtual modules'
// pseudo-terminals (COM12: Windows opens COM10 and above only by the device
// namespace name), the second module also behind a Modbus TCP gateway face; COM3
// leads to a third, which a case takes away.
class WineWithModules : public ::testing::Environment {
public:
    void SetUp() override {
        const auto start = Clock::now();
        setenv("WINEPREFIX", dir_.path("prefix").c_str(), 1);
        // No prompts to install Mono or Gecko, no debug chatter on standard error.
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        setenv("WINEDEBUG", "-all", 1);
        for (const auto& [name, module] :
             {std::pair{"COM1", &com1}, std::pair{"COM12", &com12}, std::pair{"COM3", &com3}}) {
            SimulatorOptions options;
            if (module == &com12) {
                options.listen = {modulesim::GatewayAddress{modulesim::GatewayFraming::ModbusTcp,
                                                            "127.0.0.1", 0}};
            }
            *module = std::make_unique<ModuleSimulator>(std::move(options));
            ASSERT_TRUE((*module)->start(dir_.path(name))) << (*module)->lastError();
        }
        gateway = com12->listening().at(0).name();
        // Wine's server and services outlive the programs that start them: their
        // output goes to a log, so that no run waits for their end.
        ASSERT_EQ(quiet({WINE, "wineboot", "-i"}), 0);
        for (const auto& [name, module] :
             {std::pair{"COM1", &com1}, std::pair{"COM12", &com12}, std::pair{"COM3", &com3}}) {
            ASSERT_EQ(quiet({WINE, "reg", "add", "HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports", "/v",
                             name, "/t", "REG_SZ", "/d",
                             std::filesystem::canonical(dir_.path(name)).string(), "/f"}),
                      0);
        }
        // Wine maps its ports when its server starts. One that stays up for the run
        // makes each program start in a fraction of a second rather than two.
        quiet({"wineserver", "-k"});
        quiet({"wineserver", "-w"});
        ASSERT_EQ(quiet({"wineserver", "-p"}), 0);
        // The first program of a session starts Wine's services (the serial driver
        // among them), which would hold a run's output open to their end.
        ASSERT_EQ(quiet({WINE, TMCTL_EXE, "ports"}), 0);
        std::cout << "wine-prefix-setup: " << secondsSince(start) << " s\n";
    }

    void TearDown() override {
        quiet({"wineserver", "-k"});
        com1.reset();
        com12.reset();
        com3.reset();
    }

    // Runs a command with its output appended to the log, which a failure shows.
    int quiet(std::vector<std::string> args) {
        const std::string log = dir_.path("wine.log");
        args.insert(args.begin(), {"sh", "-c", "exec \"$0\" \"$@\" >>" + log + " 2>&1"});
        const int status = RunProcess(args, 120s).status;
        if (status != 0) {
            std::ifstream text(log);
            std::cerr << text.rdbuf();
        }
        return status;
    }

    std::unique_ptr<ModuleSimulator> com1;
    std::unique_ptr<ModuleSimulator> com12;
    std::unique_ptr<ModuleSimulator> com3;
    std::string gateway;

private:
    ScratchDir dir_;
};

WineWithModules* wineEnvironment = nullptr;

struct ToolRun {
    int exit = -1;
    std::string out;
    std::string err;
};

// tmctl.exe with its arguments; Windows ends its lines with CR LF, which the
// comparisons leave out.
ToolRun tmctl(std::vector<std::string> args) {
    args.insert(args.begin(), {WINE, TMCTL_EXE});
    // A reply time-out that a loaded machine under Wine cannot miss.
    args.insert(args.end(), {"--timeout", "1000"});
    ProcessRun run = RunProcess(args, 60s);
    for (std::string* text : {&run.output, &run.errors}) {
        text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
    }
    return {run.status, run.output, run.errors};
}

ModuleSimulator& module(const std::string& port) {
    return port == "COM1" ? *wineEnvironment->com1 : *wineEnvironment->com12;
}

class ThroughPort : public ::testing::TestWithParam<std::string> {};

TEST_P(ThroughPort, ReadsTheTemperatures) {
    const ToolRun run = tmctl({"read", "temps", "--json", "--port", GetParam()});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, kTemperaturesJson);
}

TEST_P(ThroughPort, WritesAnOffsetAndReadsItBack) {
    // With its frames, which a failure shows.
    const ToolRun run = tmctl({"-v", "set", "offset", "2", "-1.5", "--port", GetParam()});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(module(GetParam()).snapshot().offset(1), -15);
    // The other cases read the module as it was.
    ASSERT_EQ(tmctl({"set", "offset", "2", "0", "--port", GetParam()}).exit, 0);
}

TEST_P(ThroughPort, ScansTheLine) {
    const ToolRun run = tmctl({"scan", "--from", "1", "--to", "3", "--json", "--port", GetParam()});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find(R"("address":1,"id":4660)"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(R"("address":2)"), std::string::npos) << run.out;
}

TEST_P(ThroughPort, WatchesEverySample) {
    const ToolRun run =
        tmctl({"watch", "--count", "3", "--interval", "0.2", "--csv", "--port", GetParam()});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4) << run.out;
    EXPECT_EQ(run.out.find(",,"), std::string::npos) << "a gap: " << run.out;
    // Each sample stamped in local time with its offset from UTC, from Windows's own
    // calendar: Wine takes its time zone from Linux's.
    const std::string now = device::IsoLocalTime(std::chrono::system_clock::now());
    const std::string firstStamp = run.out.substr(run.out.find('\n') + 1, now.size());
    EXPECT_EQ(firstStamp.substr(0, 11), now.substr(0, 11)) << run.out;
    EXPECT_EQ(firstStamp.substr(now.size() - 6), now.substr(now.size() - 6)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(WinePorts, ThroughPort, ::testing::Values("COM1", "COM12"));

TEST(TmctlUnderWine, ReadsThroughAGateway) {
    const ToolRun run = tmctl({"read", "temps", "--json", "--port", wineEnvironment->gateway});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, kTemperaturesJson);
}

// Winsock's side of the TCP client: a host name looked up on a thread of its own,
// whose answer wakes the waiting select(); a refused connect, which select() shows
// among its failed sockets; a name no one knows.
TEST(TmctlUnderWine, GatewaysByNameAndOnesThatCannotBeReached) {
    const std::string port = wineEnvironment->gateway.substr(wineEnvironment->gateway.rfind(':'));
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(RefusingPort());
    const struct {
        std::string port;
        int exit;
        std::string out;
        std::string err;
        std::string errEnd;
    } cases[] = {
        {"tcp://localhost" + port, 0, kTemperaturesJson, "", ""},
        {refused, 3, "", "tmctl: cannot connect to " + refused + ": ", " (Windows error 10061)\n"},
        {"tcp://nohost.invalid:502", 3, "",
         "tmctl: cannot connect to tcp://nohost.invalid:502: host nohost.invalid unknown", ")\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = tmctl({"read", "temps", "--json", "--port", c.port});
        EXPECT_EQ(run.exit, c.exit) << c.port << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.port;
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.port;
        EXPECT_TRUE(run.err.ends_with(c.errEnd)) << run.err;
    }
}

TEST(TmctlUnderWine, WatchSaysWhenThePortGoesAndKeepsTrying) {
    std::thread pull([] {
        std::this_thread::sleep_for(1s);
        wineEnvironment->com3->stop();
    });
    const ToolRun run =
        tmctl({"watch", "--count", "8", "--interval", "0.3", "--csv", "--port", "COM3"});
    pull.join();
    EXPECT_EQ(run.exit, 0) << run.err;
    // In our words from the Windows error, never libmodbus's "Success".
    EXPECT_NE(run.err.find("port COM3 vanished: "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Success"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(",1,,,,\n"), std::string::npos) << "no gap: " << run.out;
}

// The console's serial library for Windows, tested by its own program on COM12.
TEST(Win32SerialLibraryUnderWine, PassesItsTestsOnAModulesPort) {
    setenv("TM_MODULE_PORT", "12", 1);
    const ProcessRun run = RunProcess({WINE, WIN32SERIAL_TESTS_EXE}, 60s);
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
}

// The link's TCP client on Winsock, tested by its own program on loopback.
TEST(TcpClientUnderWine, PassesItsTests) {
    const ProcessRun run = RunProcess({WINE, TCPCLIENT_WINDOWS_TESTS_EXE}, 60s);
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
}

TEST(TmctlUnderWine, ListsThePortsFromTheSystem) {
    const ToolRun run = tmctl({"ports", "--csv"});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("1,COM1,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("12,COM12,"), std::string::npos) << run.out;
}

TEST(TmctlUnderWine, AMissingPortIsExit3ByItsWindowsName) {
    const ToolRun run = tmctl({"read", "temps", "--port", "COM7"});
    EXPECT_EQ(run.exit, 3);
    EXPECT_NE(run.err.find("port COM7 not found"), std::string::npos) << run.err;
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wineEnvironment = new WineWithModules;
    ::testing::AddGlobalTestEnvironment(wineEnvironment);
    const auto start = Clock::now();
    const int status = RUN_ALL_TESTS();
    std::cout << "wine-tests: " << secondsSince(start) << " s\n";
    return status;
}
