// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl and the service against gateways that are none of ours: pymodbus serving
// Modbus TCP and RTU over TCP on loopback (tests/serve/pymodbus_gateways.py).
#include "Child.h"
#include "support/Process.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace serve {
namespace {

using namespace std::chrono_literals;

// Checks tmctl and tmctl-serve against Modbus servers built on the pymodbus library, reached over
// TCP on loopback. The fixture starts the Python script, reads from its output which port each
// scheme got, and hands the tests ready-made URLs. One test reads and writes with tmctl, the other
// polls both gateways in a single --once run. Where pymodbus cannot be imported, the tests are
// skipped and do not fail.
constexpr std::chrono::milliseconds kPatience{10000};
const char* const kPython = "/usr/bin/python3";

class Pymodbus : public ::testing::Test {
protected:
    void SetUp() override {
        // Importing the module in a separate run tells a missing library apart from a server
        // script that fails to start.
        const ProcessRun probe = RunProcess({kPython, "-c", "import pymodbus"}, kPatience);
        if (probe.status != 0) {
            // A skip in SetUp returns at once and keeps the test body from running, so ports is
            // not used while empty.
            GTEST_SKIP() << "pymodbus is not installed for " << kPython
                         << " (Debian: python3-pymodbus); the independent check is skipped";
        }
        servers =
            std::make_unique<test::Child>(std::vector<std::string>{kPython, PYMODBUS_GATEWAYS},
                                          dir.path("ports"), dir.path("errors"));
        // The script picks its ports and prints them when it is ready, so the file is read again
        // until both schemes are there.
        ASSERT_TRUE(test::eventually([this] { return readPorts() == 2; }, kPatience))
            << test::readFile(dir.path("errors"));
    }

    std::size_t readPorts() {
        std::istringstream lines(test::readFile(dir.path("ports")));
        std::string scheme;
        int port = 0;
        while (lines >> scheme >> port) {
            ports[scheme] = scheme + "://127.0.0.1:" + std::to_string(port);
        }
        return ports.size();
    }

    // Declared before servers and so destroyed after it, since the child's output files lie in
    // this directory.
    ScratchDir dir;
    std::unique_ptr<test::Child> servers;
    std::map<std::string, std::string> ports; // "tcp" -> "tcp://127.0.0.1:PORT"
};

TEST_F(Pymodbus, TmctlReadsAndWritesThroughBoth) {
    for (const char* scheme : {"tcp", "rtu+tcp"}) {
        const ProcessRun read =
            RunProcess({TMCTL_PROGRAM, "--port", ports.at(scheme), "read", "--json"}, kPatience);
        EXPECT_EQ(read.status, 0) << scheme << ": " << read.errors;
        // The raw string cannot hold an escaped newline, so the line end is a second literal
        // joined to it.
        EXPECT_EQ(read.output, R"({"address":1,"temperatures_c":[25.3,-1.5,0.0,100.0]})"
                               "\n")
            << scheme;
        // Four offsets, one for each channel, with a negative and a fractional value among them.
        // Only the exit status is checked.
        const ProcessRun write = RunProcess(
            {TMCTL_PROGRAM, "--port", ports.at(scheme), "set", "offsets", "1,-1,0,12.7", "--csv"},
            kPatience);
        EXPECT_EQ(write.status, 0) << scheme << ": " << write.errors;
    }
}

TEST_F(Pymodbus, TheServicePollsThroughBoth) {
    const std::string file = dir.path("serve.toml");
    // Both gateways are lines of one configuration, each with a station at address 1, so the line
    // label alone tells their samples apart.
    test::writeFile(file, "[[line]]\nname = \"tcp\"\nport = \"" + ports.at("tcp") +
                              "\"\n[[line.station]]\naddress = 1\n"
                              "[[line]]\nname = \"rtu\"\nport = \"" +
                              ports.at("rtu+tcp") + "\"\n[[line.station]]\naddress = 1\n");
    const ProcessRun once =
        RunProcess({TMCTL_SERVE_PROGRAM, "--config", file, "--once"}, kPatience);
    EXPECT_EQ(once.status, 0) << once.errors;
    EXPECT_NE(once.output.find("tmconsole_line_info{line=\"rtu\",port=\"" + ports.at("rtu+tcp") +
                               "\"} 1\n"),
              std::string::npos)
        << once.output;
    // Channel 4 is 100.0, the fourth value in the JSON of the test above, so the last register of
    // the reply has arrived through either framing.
    for (const char* line : {"tcp", "rtu"}) {
        EXPECT_NE(once.output.find("tmconsole_temperature_celsius{line=\"" + std::string(line) +
                                   "\",address=\"1\",channel=\"4\"} 100.0\n"),
                  std::string::npos)
            << once.output;
    }
}

} // namespace
} // namespace serve
