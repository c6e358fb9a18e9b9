// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Harness.h"

#include "cli/Exit.h"
#include "cli/Watch.h"
#include "cli/WatchStats.h"
#include "link/WatchSchedule.h"
#include "support/TmctlVirtualClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

namespace cli {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

TEST(WatchSchedule, DueTimesNeverDriftWithTheTimeASampleTakes) {
    WatchSchedule schedule(TimePoint{}, 200ms);
    TimePoint now{};
    for (int k = 1; k <= 1000; ++k) {
        now += 37ms; // the read
        now = schedule.next(now);
        ASSERT_EQ(now, TimePoint{} + k * 200ms);
    }
    EXPECT_EQ(schedule.skipped(), 0U);
}

TEST(WatchSchedule, SlotsThatPassDuringASampleAreSkippedAndCounted) {
    const struct {
        std::chrono::microseconds sampleTakes;
        std::chrono::microseconds nextDue;
        std::uint64_t skipped;
    } cases[] = {
        {199ms, 200ms, 0}, {200ms, 200ms, 0}, // exactly on time is not late
        {201ms, 400ms, 1}, {450ms, 600ms, 2}, {1000ms, 1000ms, 4},
    };
    for (const auto& c : cases) {
        WatchSchedule schedule(TimePoint{}, 200ms);
        EXPECT_EQ(schedule.next(TimePoint{} + c.sampleTakes), TimePoint{} + c.nextDue)
            << c.sampleTakes.count();
        EXPECT_EQ(schedule.skipped(), c.skipped) << c.sampleTakes.count();
    }
}

TEST(WatchSchedule, FractionsOfASecondStayExact) {
    // 0.3 s is no exact binary fraction; microseconds keep sample 1000 at 300 s.
    WatchSchedule schedule(TimePoint{}, 300000us);
    TimePoint now{};
    for (int k = 0; k < 1000; ++k) {
        now = schedule.next(now);
    }
    EXPECT_EQ(now, TimePoint{} + 300s);
}

TEST(WatchSchedule, IntervalZeroRunsBackToBack) {
    WatchSchedule schedule(TimePoint{}, 0us);
    EXPECT_EQ(schedule.next(TimePoint{} + 5ms), TimePoint{} + 5ms);
    EXPECT_EQ(schedule.skipped(), 0U);
}

TEST(WatchStats, MinMeanMaxPerChannelWithoutErrorsOrGaps) {
    WatchStats stats;
    stats.add(1, Temperatures{250, std::nullopt, -10, 0});
    stats.fail(1, "no reply");
    stats.add(1, Temperatures{254, std::nullopt, -30, 0});
    stats.fail(1, "exception 2 (Illegal data address)");
    stats.fail(1, "no reply");
    EXPECT_EQ(stats.summary(3, 1), "watch: 3 samples, 1 skipped\n"
                                   "address 1: 2 read, 3 failed (1 exception 2 (Illegal data "
                                   "address), 2 no reply)\n"
                                   "  ch1  min 25.0  mean 25.20  max 25.4\n"
                                   "  ch2  no reading\n"
                                   "  ch3  min -3.0  mean -2.00  max -1.0\n"
                                   "  ch4  min 0.0  mean 0.00  max 0.0\n");
}

// A line whose replies, failures and timing a test scripts; every transaction
// takes `readTime` on the virtual clock.
struct ScriptedLine {
    TmctlVirtualClock& clock;
    std::chrono::microseconds readTime = 30ms;
    int reads = 0;
    int opens = 0;
    bool garbled = false;
    std::function<bool(int read)> present = [](int) { return true; };
    std::function<Exit(int read)> outcome = [](int) { return Exit::Done; };
    std::function<void(int read)> onRead = [](int) {};

    class Link : public ModbusLink {
    public:
        explicit Link(ScriptedLine& line) : line_(line) {}
        Reply<std::vector<std::uint16_t>> readRegisters(int station, std::uint16_t,
                                                        int count) override {
            const int read = ++line_.reads;
            line_.clock.advance(line_.readTime);
            line_.onRead(read);
            const Exit outcome = line_.outcome(read);
            if (outcome == Exit::NoReply) {
                return line_.garbled ? NoReply{"no valid reply from station: Invalid CRC", true,
                                               "Invalid CRC"}
                                     : NoReply{"no reply from station"};
            }
            if (outcome == Exit::Refused) {
                throw LinkError(Fault::Exception,
                                "station " + std::to_string(station) +
                                    " refused the request: exception 2 (Illegal data address)",
                                2);
            }
            if (outcome == Exit::Port) {
                throw LinkError(Fault::PortLost, "scripted failure");
            }
            // Station s, read r: channel c reads s*100 + r*10 + c tenths; channel 4 in error.
            std::vector<std::uint16_t> values;
            for (int c = 1; c <= count; ++c) {
                values.push_back(
                    c == 4 ? 0xF800 : static_cast<std::uint16_t>(station * 100 + read * 10 + c));
            }
            return values;
        }
        Reply<Written> writeRegister(int, std::uint16_t, std::uint16_t) override {
            return Written{};
        }
        Reply<Written> writeRegisters(int, std::uint16_t, std::span<const std::uint16_t>) override {
            return Written{};
        }
        Reply<std::vector<std::uint16_t>> probe() override { return std::vector<std::uint16_t>{}; }

    private:
        ScriptedLine& line_;
    };

    LinkOpener opener() {
        return [this](const std::string& device, const Line&, std::chrono::milliseconds) {
            ++opens;
            if (!present(reads)) {
                throw LinkError(Fault::PortNotFound, "port " + device + " not found");
            }
            return std::make_unique<Link>(*this);
        };
    }
};

class WatchRun : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        char pattern[] = "/tmp/tmctl-watch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    test::RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"watch", "--port", "/dev/ttyTEST"});
        std::ostringstream out;
        std::ostringstream err;
        Environment env{out,   err, terminal, line.opener(), [] { return std::vector<PortInfo>{}; },
                        clock, stop};
        test::RunResult result;
        result.exit = runTmctl(args, env);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    static std::string fileText(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TmctlVirtualClock clock;
    ScriptedLine line{clock};
    std::atomic<bool> stop{false};
    bool terminal = false;
    std::string dir;
};

// The virtual wall clock starts at 2027-01-15T08:00:00Z.
TEST_F(WatchRun, OneLinePerSampleOnTheDotAndCsvAppendedWithOneHeader) {
    const std::string csv = dir + "/log.csv";
    const auto first = run({"--interval", "0.2", "--count", "3", "--output", csv});
    ASSERT_EQ(first.exit, 0) << first.err;
    EXPECT_EQ(first.out, "2027-01-15T08:00:00.000+00:00  1    11.1    11.2    11.3   error\n"
                         "2027-01-15T08:00:00.200+00:00  1    12.1    12.2    12.3   error\n"
                         "2027-01-15T08:00:00.400+00:00  1    13.1    13.2    13.3   error\n");
    EXPECT_NE(first.err.find("watch: 3 samples, 0 skipped"), std::string::npos) << first.err;

    // An existing file gets rows only.
    const auto second = run({"--interval", "0.2", "--count", "1", "--output", csv});
    ASSERT_EQ(second.exit, 0) << second.err;
    EXPECT_EQ(fileText(csv), "time,address,ch1,ch2,ch3,ch4\n"
                             "2027-01-15T08:00:00.000+00:00,1,11.1,11.2,11.3,\n"
                             "2027-01-15T08:00:00.200+00:00,1,12.1,12.2,12.3,\n"
                             "2027-01-15T08:00:00.400+00:00,1,13.1,13.2,13.3,\n"
                             "2027-01-15T08:00:00.430+00:00,1,14.1,14.2,14.3,\n");
}

TEST_F(WatchRun, AnEmptyFileGetsTheHeader) {
    const std::string csv = dir + "/empty.csv";
    std::ofstream(csv).close();
    ASSERT_EQ(run({"--count", "1", "--output", csv}).exit, 0);
    EXPECT_EQ(fileText(csv).rfind("time,address,ch1,ch2,ch3,ch4\n", 0), 0U) << fileText(csv);
}

// Rows go only into a watch's own record: any other file is refused by name before
// anything is written, the port never opened.
TEST_F(WatchRun, AForeignFileIsRefusedAndLeftAsItWas) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not a csv", "not,a,csv\n1,2,3\n"},
        {"console trend record", "time,ch1,ch2,ch3,ch4\n2026-12-13T08:00:00.000+00:00,1,2,3,4\n"},
        {"header without its line end", "time,address,ch1,ch2,ch3,ch4"},
        {"one long line", std::string(100000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string csv = dir + "/foreign.csv";
        std::ofstream(csv, std::ios::binary | std::ios::trunc) << c.text;
        line.opens = 0;
        const auto result = run({"--count", "1", "--output", csv});
        EXPECT_EQ(result.exit, 2);
        EXPECT_NE(result.err.find("--output: " + csv + " is not a tmctl watch record"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(fileText(csv), c.text);
        EXPECT_EQ(line.opens, 0);
    }
}

TEST_F(WatchRun, AFileThatCannotBeWrittenIsRefusedWithTheReason) {
    const auto result = run({"--count", "1", "--output", dir + "/no-such-folder/x.csv"});
    EXPECT_EQ(result.exit, 2);
    EXPECT_NE(result.err.find("--output: cannot write " + dir +
                              "/no-such-folder/x.csv: No such file or directory"),
              std::string::npos)
        << result.err;
}

TEST_F(WatchRun, SeveralStationsMachineForms) {
    const auto csv = run({"--address", "1,2", "--count", "1", "--csv"});
    ASSERT_EQ(csv.exit, 0) << csv.err;
    // One time stamp per sample, taken as it starts.
    EXPECT_EQ(csv.out, "time,address,ch1,ch2,ch3,ch4\n"
                       "2027-01-15T08:00:00.000+00:00,1,11.1,11.2,11.3,\n"
                       "2027-01-15T08:00:00.000+00:00,2,22.1,22.2,22.3,\n");

    line.outcome = [](int read) { return read == 4 ? Exit::NoReply : Exit::Done; };
    const auto json = run({"--address", "1,2", "--count", "1", "--json"});
    EXPECT_EQ(
        json.out,
        R"({"time":"2027-01-15T08:00:00.060+00:00","address":1,"temperatures_c":[13.1,13.2,13.3,null]})"
        "\n"
        R"({"time":"2027-01-15T08:00:00.060+00:00","address":2,"temperatures_c":null})"
        "\n");
}

TEST_F(WatchRun, ASlowLineSkipsSlotsAndKeepsTheSchedule) {
    line.readTime = 450ms;
    const auto result = run({"--interval", "0.2", "--count", "3"});
    ASSERT_EQ(result.exit, 0);
    // Samples at 0, 600 and 1200 ms: two slots lost after each.
    EXPECT_NE(result.out.find("08:00:00.600"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("08:00:01.200"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("watch: 3 samples, 4 skipped"), std::string::npos) << result.err;
}

TEST_F(WatchRun, AFailedReadIsAGapNeverTheLastValue) {
    const std::string csv = dir + "/gap.csv";
    line.outcome = [](int read) { return read == 2 ? Exit::NoReply : Exit::Done; };
    const auto result = run({"--count", "3", "--output", csv});
    ASSERT_EQ(result.exit, 0);
    EXPECT_NE(fileText(csv).find("08:00:01.000+00:00,1,,,,\n"), std::string::npos) << fileText(csv);
    EXPECT_NE(result.out.find("08:00:01.000+00:00  1       -       -       -       -  no reply\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("address 1: 2 read, 1 failed (1 no reply)\n"), std::string::npos)
        << result.err;
}

TEST_F(WatchRun, NotOneSampleReadIsNoReplyAndEachFailedRowSaysWhy) {
    const struct {
        Exit outcome;
        bool garbled;
        const char* reason;
    } cases[] = {
        {Exit::NoReply, false, "no reply"},
        {Exit::NoReply, true, "bad reply (Invalid CRC)"},
        {Exit::Refused, false, "exception 2 (Illegal data address)"},
    };
    terminal = true;
    for (const auto& c : cases) {
        line.outcome = [&c](int) { return c.outcome; };
        line.garbled = c.garbled;
        const auto result = run({"--address", "9", "--count", "2"});
        EXPECT_EQ(result.exit, 4) << c.reason;
        // The row after its time stamp, which runs on from case to case.
        const auto row = result.out.find("9             -       -       -       -  2027-");
        ASSERT_NE(row, std::string::npos) << result.out;
        const std::string rowText = result.out.substr(row, result.out.find('\n', row) - row);
        EXPECT_EQ(rowText.substr(rowText.find("+00:00") + 6), std::string("  ") + c.reason)
            << rowText;
        EXPECT_NE(
            result.err.find(std::string("address 9: 0 read, 2 failed (2 ") + c.reason + ")\n"),
            std::string::npos)
            << result.err;
    }
}

TEST_F(WatchRun, ARecordThatCannotBeWrittenStopsTheWatchWithItsOwnStatus) {
    // /dev/full takes the open and refuses every write, as a full disk does.
    const auto result = run({"--interval", "0.5", "--count", "5", "--output", "/dev/full"});
    EXPECT_EQ(result.exit, 7);
    EXPECT_EQ(line.reads, 1);
    EXPECT_EQ(result.err, "tmctl: cannot write /dev/full: No space left on device\n"
                          "watch: 1 sample, 0 skipped\n"
                          "address 1: 1 read, 0 failed\n"
                          "  ch1  min 11.1  mean 11.10  max 11.1\n"
                          "  ch2  min 11.2  mean 11.20  max 11.2\n"
                          "  ch3  min 11.3  mean 11.30  max 11.3\n"
                          "  ch4  no reading\n");
}

TEST_F(WatchRun, AVanishedDeviceIsRetriedAtEachSampleUntilItIsBack) {
    // Reads 1-2 answer; the port is gone at read 3 and stays away for two more
    // samples; from then on it opens again.
    line.outcome = [](int read) { return read == 3 ? Exit::Port : Exit::Done; };
    int failedOpens = 0;
    line.present = [&](int reads) {
        if (reads == 3 && failedOpens < 2) {
            ++failedOpens;
            return false;
        }
        return true;
    };
    const auto result = run({"--interval", "0.5", "--count", "6"});
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out,
              "2027-01-15T08:00:00.000+00:00  1    11.1    11.2    11.3   error\n"
              "2027-01-15T08:00:00.500+00:00  1    12.1    12.2    12.3   error\n"
              "2027-01-15T08:00:01.000+00:00  1       -       -       -       -  port lost\n"
              "2027-01-15T08:00:01.500+00:00  1       -       -       -       -  port lost\n"
              "2027-01-15T08:00:02.000+00:00  1       -       -       -       -  port lost\n"
              "2027-01-15T08:00:02.500+00:00  1    14.1    14.2    14.3   error\n");
    EXPECT_EQ(line.opens, 4); // the first, two that failed, the one that is back
    EXPECT_NE(result.err.find("tmctl: scripted failure; retrying at each sample\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("tmctl: /dev/ttyTEST is back\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("address 1: 3 read, 3 failed"), std::string::npos) << result.err;
}

TEST_F(WatchRun, APortMissingAtTheStartIsAnError) {
    line.present = [](int) { return false; };
    const auto result = run({"--count", "3"});
    EXPECT_EQ(result.exit, 3);
    EXPECT_EQ(result.out, "");
}

TEST_F(WatchRun, StopEndsWithTheSummary) {
    line.onRead = [this](int read) {
        if (read == 4) {
            stop = true;
        }
    };
    const auto result = run({"--interval", "0.1"});
    ASSERT_EQ(result.exit, 0);
    EXPECT_EQ(line.reads, 4);
    EXPECT_EQ(result.err, "watch: 4 samples, 0 skipped\n"
                          "address 1: 4 read, 0 failed\n"
                          "  ch1  min 11.1  mean 12.60  max 14.1\n"
                          "  ch2  min 11.2  mean 12.70  max 14.2\n"
                          "  ch3  min 11.3  mean 12.80  max 14.3\n"
                          "  ch4  no reading\n");
}

TEST_F(WatchRun, ATerminalGetsATableRewrittenInPlace) {
    terminal = true;
    const auto result = run({"--address", "1,2", "--count", "2"});
    ASSERT_EQ(result.exit, 0);
    // Up three lines (two stations and the status) before each redraw.
    EXPECT_EQ(result.out,
              "Address     CH1     CH2     CH3     CH4  Time\n"
              "\x1b[2K1          11.1    11.2    11.3   error  2027-01-15T08:00:00.000+00:00\n"
              "\x1b[2K2          22.1    22.2    22.3   error  2027-01-15T08:00:00.000+00:00\n"
              "\x1b[2K1 sample, 0 skipped (Ctrl-C stops)\n"
              "\x1b[3A"
              "\x1b[2K1          13.1    13.2    13.3   error  2027-01-15T08:00:01.000+00:00\n"
              "\x1b[2K2          24.1    24.2    24.3   error  2027-01-15T08:00:01.000+00:00\n"
              "\x1b[2K2 samples, 0 skipped (Ctrl-C stops)\n");
}

} // namespace
} // namespace cli
