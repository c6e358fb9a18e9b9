// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl scan against modules in memory on the virtual clock: its progress line on a
// terminal, and Ctrl-C (the stop flag) ending it with what it found.
#include "FakeModules.h"
#include "cli/ScanProgress.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

using namespace std::chrono_literals;

TEST(ScanProgress, AddressFoundAndTimeLeftAtThePaceSoFar) {
    const struct {
        ScanState state;
        std::chrono::milliseconds timeout;
        const char* text;
    } cases[] = {
        // Nothing done yet: every address at the time-out, 247 x 79 ms = 19.5 s.
        {{1, 1, 247, 0, 0ms}, 79ms, "scan: address 1 of 1-247, 0 found, 20 s left"},
        // 100 done in 8 s: 147 more at 80 ms.
        {{101, 1, 247, 2, 8000ms}, 79ms, "scan: address 101 of 1-247, 2 found, 12 s left"},
        // The pace, not the time-out, once known: modules that answer take longer.
        {{3, 1, 4, 2, 1000ms}, 79ms, "scan: address 3 of 1-4, 2 found, 1 s left"},
        {{247, 1, 247, 3, 19500ms}, 79ms, "scan: address 247 of 1-247, 3 found, 1 s left"},
        {{5, 5, 5, 0, 0ms}, 79ms, "scan: address 5 of 5-5, 0 found, 1 s left"},
        // At 300 baud.
        {{1, 1, 247, 0, 0ms}, 967ms, "scan: address 1 of 1-247, 0 found, 3 min 59 s left"},
        {{2, 1, 121, 0, 1000ms}, 967ms, "scan: address 2 of 1-121, 0 found, 2 min 0 s left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scanProgressText(c.state, c.timeout), c.text);
    }
}

class Scan : public ::testing::Test {
protected:
    void SetUp() override {
        modules.add(2, 202);
        modules.add(5, 505);
    }

    test::RunResult scan(const std::vector<std::string>& form, bool terminal) {
        std::vector<std::string> args{"scan", "--port", "/dev/ttyFAKE", "--from", "1",
                                      "--to", "6",      "--timeout",    "1000"};
        args.insert(args.end(), form.begin(), form.end());
        return modules.run(args, terminal);
    }

    test::FakeModules modules;
};

TEST_F(Scan, ProgressOnATerminalOnlyAndNeverWithJson) {
    // Each line rewinds and erases the last; the last rewind leaves the line empty.
    const std::string progress = "\r\x1b[Kscan: address 1 of 1-6, 0 found, 6 s left"
                                 "\r\x1b[Kscan: address 2 of 1-6, 0 found, 5 s left"
                                 "\r\x1b[Kscan: address 3 of 1-6, 1 found, 3 s left"
                                 "\r\x1b[Kscan: address 4 of 1-6, 1 found, 3 s left"
                                 "\r\x1b[Kscan: address 5 of 1-6, 1 found, 2 s left"
                                 "\r\x1b[Kscan: address 6 of 1-6, 2 found, 1 s left"
                                 "\r\x1b[K";
    const struct {
        std::vector<std::string> form;
        bool terminal;
        std::string err;
    } cases[] = {
        {{}, true, progress},
        {{"--csv"}, true, progress},
        {{}, false, ""},
        {{"--json"}, true, ""},
    };
    for (const auto& c : cases) {
        const auto result = scan(c.form, c.terminal);
        const auto plain = scan(c.form, false);
        EXPECT_EQ(result.exit, 0) << result.err;
        EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.form) << c.terminal;
        EXPECT_EQ(result.out, plain.out) << "standard output is the same either way";
    }
}

TEST_F(Scan, StopPrintsWhatWasFoundAndExits130) {
    const struct {
        int stopAt; // the station being asked when Ctrl-C comes
        std::vector<std::string> form;
        bool terminal;
        std::string out;
        std::string err;
    } cases[] = {
        {4,
         {"--json"},
         false,
         R"([{"address":2,"id":202,"temperatures_c":[25.3,-1.5,0.0,100.0]}])"
         "\n",
         "tmctl: scan interrupted: 4 of 6 addresses asked, 1 found\n"},
        {4,
         {},
         false,
         "Address  ID   Temperatures (°C)\n2        202  25.3  -1.5  0.0  100.0\n",
         "tmctl: scan interrupted: 4 of 6 addresses asked, 1 found\n"},
        {1,
         {"--json"},
         false,
         "[]\n",
         "tmctl: scan interrupted: 1 of 6 addresses asked, 0 found\n"},
        {1,
         {"--csv"},
         true,
         "",
         "\r\x1b[Kscan: address 1 of 1-6, 0 found, 6 s left\r\x1b[K"
         "tmctl: scan interrupted: 1 of 6 addresses asked, 0 found\n"},
    };
    for (const auto& c : cases) {
        modules.stop = false;
        modules.onRequest = [&](int station) {
            if (station == c.stopAt) {
                modules.stop = true;
            }
        };
        const auto result = scan(c.form, c.terminal);
        EXPECT_EQ(result.exit, 130) << c.stopAt;
        EXPECT_EQ(result.out, c.out) << c.stopAt;
        EXPECT_EQ(result.err, c.err) << c.stopAt;
    }
}

} // namespace
} // namespace cli
