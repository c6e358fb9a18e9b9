// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ModuleSimTesting.h"
#include "support/ScratchDir.h"

#include "modulesim/ModuleSimulator.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

namespace cli {
namespace {

using namespace std::chrono_literals;
using modulesim::test::Subprocess;

// The program as a whole process: what scripts and help2man see of it.
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // The console's settings file goes to a scratch folder, never the user's.
        setenv("XDG_CONFIG_HOME", dir.path("config").c_str(), 1);
        std::filesystem::create_directories(dir.path("config/tmconsole"));
    }

    struct Result {
        int status;
        std::string out;
        std::string err;
    };

    Result run(std::vector<std::string> args) {
        args.insert(args.begin(), TMCTL_PROGRAM);
        Subprocess process(args);
        const int status = process.wait();
        return {status, process.remainingOutput(), process.errorOutput()};
    }

    ScratchDir dir;
};

TEST_F(Program, HelpAndVersionForHelp2man) {
    const auto version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tmctl ", 0), 0U) << version.out;

    const auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tmctl [OPTIONS] COMMAND [ARGS]\n", 0), 0U) << help.out;
    for (const char* part :
         {"--port P", "Commands:", "Exit status:", "6  read back differs",
          "7  the record could not be written", "130  scan interrupted", "help [COMMAND]"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    for (const char* command :
         {"ports", "read", "set", "restart", "find", "scan", "watch", "dump", "apply"}) {
        const auto perCommand = run({command, "--help"});
        EXPECT_EQ(perCommand.status, 0) << command;
        EXPECT_EQ(perCommand.out.rfind(std::string("Usage: tmctl ") + command, 0), 0U)
            << perCommand.out;
        EXPECT_EQ(run({"help", command}).out, perCommand.out) << command;
    }
}

TEST_F(Program, NoCommandIsBadUsage) {
    const auto result = run({});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tmctl: no command given (see tmctl --help)\n");
}

TEST_F(Program, ComPortsComeFromTheConsolesPortMap) {
    modulesim::ModuleSimulator sim;
    const std::string link = dir.path("ttyMODULE");
    ASSERT_TRUE(sim.start(link)) << sim.lastError();
    std::ofstream(dir.path("config/tmconsole/tmconsole.conf")) << "[Ports]\nCOM7=" << link << "\n";

    const auto ports = run({"ports", "--csv"});
    ASSERT_EQ(ports.status, 0) << ports.err;
    EXPECT_NE(ports.out.find("7,COM7," + link + ",,present,\n"), std::string::npos) << ports.out;

    const auto read = run({"read", "id", "--port", "com7", "--json"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "{\"address\":1,\"id\":4660}\n");

    const auto missing = run({"read", "--port", "COM99"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("port COM99 not found (ports: "), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("COM7 " + link), std::string::npos) << missing.err;
}

TEST_F(Program, CtrlCEndsWatchWithASummary) {
    modulesim::ModuleSimulator sim;
    const std::string link = dir.path("ttyMODULE");
    ASSERT_TRUE(sim.start(link)) << sim.lastError();
    Subprocess watch({TMCTL_PROGRAM, "watch", "--interval", "0.05", "--port", link});
    ASSERT_TRUE(watch.readLine().has_value());
    ASSERT_TRUE(watch.readLine().has_value());
    watch.signal(SIGINT);
    EXPECT_EQ(watch.wait(), 0);
    const std::string& err = watch.errorOutput();
    EXPECT_NE(err.find(" samples, "), std::string::npos) << err;
    EXPECT_NE(err.find("address 1: "), std::string::npos) << err;
    EXPECT_NE(err.find("  ch1  min 25.3  mean 25.30  max 25.3\n"), std::string::npos) << err;
}

// Ctrl-C in the middle of a scan: what it found is printed in the form asked, and
// the status is the one a shell gives a program that SIGINT ended. Standard error
// is a pipe here: no progress line.
TEST_F(Program, CtrlCEndsScanWithWhatItFound) {
    const struct {
        const char* form;
        std::string out;
    } cases[] = {
        {"--json", R"([{"address":1,"id":101,"temperatures_c":[25.3,-1.5,0.0,100.0]},)"
                   R"({"address":2,"id":202,"temperatures_c":[25.3,-1.5,0.0,100.0]}])"
                   "\n"},
        {"--csv", "address,id,temperatures_c_1,temperatures_c_2,temperatures_c_3,"
                  "temperatures_c_4\n1,101,25.3,-1.5,0.0,100.0\n2,202,25.3,-1.5,0.0,100.0\n"},
    };
    for (const auto& c : cases) {
        modulesim::SimulatorOptions options;
        options.module.randomId = 101;
        options.moreModules.resize(1);
        options.moreModules[0].line.address = 2;
        options.moreModules[0].randomId = 202;
        modulesim::ModuleSimulator sim(options);
        const std::string link = dir.path("ttyBUS");
        ASSERT_TRUE(sim.start(link)) << sim.lastError();
        Subprocess scan({TMCTL_PROGRAM, "scan", "--port", link, "--timeout", "100", c.form});
        // Both modules asked (ID and temperatures each), and address 3.
        ASSERT_TRUE(sim.waitForRequests(5, 10s)) << c.form;
        scan.signal(SIGINT);
        EXPECT_EQ(scan.wait(), 130) << c.form;
        EXPECT_EQ(scan.remainingOutput(), c.out) << c.form;
        const std::string& err = scan.errorOutput();
        EXPECT_EQ(err.rfind("tmctl: scan interrupted: ", 0), 0U) << err;
        EXPECT_NE(err.find(" of 247 addresses asked, 2 found\n"), std::string::npos) << err;
        EXPECT_EQ(err.find('\r'), std::string::npos) << "no progress line into a pipe";
        EXPECT_LT(sim.requestCount(), 20U) << "it stopped asking";
    }
}

// The manual page is written by hand; what --help says of options, commands, exit
// statuses and waits must be in it too.
TEST_F(Program, TheManualPageKeepsUpWithTheHelp) {
    std::ifstream file(TMCTL_MAN_PAGE);
    ASSERT_TRUE(file) << TMCTL_MAN_PAGE;
    std::string page(std::istreambuf_iterator<char>(file), {});
    // roff's minus sign as the program writes it.
    for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) {
        page.erase(at, 1);
    }
    std::string help = run({"--help"}).out;
    for (const char* command :
         {"ports", "read", "set", "restart", "find", "scan", "watch", "dump", "apply", "help"}) {
        help += run({command, "--help"}).out;
        EXPECT_TRUE(page.find(std::string("\n.B ") + command) != std::string::npos ||
                    page.find(std::string("\n.BR ") + command) != std::string::npos)
            << command << " has no entry";
    }
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it) {
        EXPECT_NE(page.find(it->str()), std::string::npos) << it->str();
    }
    const std::string exits = help.substr(help.find("Exit status:"));
    const std::regex code("\n +([0-9]+)  ");
    const std::string statusSection = page.substr(page.find(".SH \"EXIT STATUS\""));
    for (auto it = std::sregex_iterator(exits.begin(), exits.end(), code);
         it != std::sregex_iterator(); ++it) {
        EXPECT_NE(statusSection.find("\n.B " + (*it)[1].str() + "\n"), std::string::npos)
            << "exit status " << (*it)[1];
    }
    std::smatch figure;
    ASSERT_TRUE(std::regex_search(
        help, figure, std::regex("takes ([0-9.]+ s) \\(([0-9.]+ s) with --both-stops")));
    EXPECT_NE(page.find("takes " + figure[1].str() + ", " + figure[2].str() + " with"),
              std::string::npos)
        << "find's wait";
    ASSERT_TRUE(std::regex_search(
        help, figure, std::regex("given ([0-9.]+ s) to restart[^(]*\\(([0-9.]+ s) at 9600")));
    EXPECT_NE(page.find("given " + figure[1].str() + " to restart"), std::string::npos);
    EXPECT_NE(page.find("(" + figure[2].str() + " at\n9600"), std::string::npos)
        << "restart's wait";
}

} // namespace
} // namespace cli
